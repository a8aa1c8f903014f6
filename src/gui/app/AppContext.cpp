#include "app/AppContext.h"

#include <exception>

#include <QtGlobal>

#include "filters/AVFilter.h"
#include "filters/GuiFilterDialogFactory.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileFile.h"

namespace tidefin::gui {

namespace {

// The filter objects open their dialogs through this factory while the application runs.
GuiFilterDialogFactory g_filter_dialogs;

}  // namespace

AppContext::AppContext(Host& host, TAVConfiguration& configuration) : host_(host), configuration_(configuration) {
  SetFilterDialogFactory(&g_filter_dialogs);
  configuration_.Load();
  try {
    profiles_ = LoadProfileList(TAVConfiguration::GetAppDataFolder());
  } catch (const std::exception& e) {
    // An unreadable profile file leaves the built-in catalogue in use.
    host_.ShowErrorBox(e.what());
    profiles_ = std::make_unique<TAVProfileList>();
    LoadCatalogue(*profiles_);
  }
  db_ = std::make_unique<TPersistentManager>(TPersistentManager::DefaultFileName(),
                                             TPersistentManager::kRootCategoryName, configuration_.OutputFolder());
  // The record of a finished run waits while another program holds the database; say why.
  db_->SetWaitNotice([](const std::string& text) { qWarning("%s", text.c_str()); });
  tree_ = std::make_unique<TTaskTree>(host_, configuration_, *db_);
  tree_->BuildTree();
}

AppContext::~AppContext() {
  tree_.reset();
  db_.reset();
  profiles_.reset();
  SetFilterDialogFactory(nullptr);
}

}  // namespace tidefin::gui
