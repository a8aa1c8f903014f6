#pragma once
// What the windows work on: the configuration, the profile catalogue, the task database and the
// task tree, created in this order at start and released in the reverse order.
#include <memory>
#include <string>

#include "profiles/AVProfile.h"
#include "tasks/Configuration.h"
#include "tasks/PersistentManager.h"
#include "tasks/TaskNodes.h"

namespace tidefin::gui {

class AppContext {
 public:
  // Loads Config.Xml (through `configuration`), the profile list and the task database of the
  // application-data folder, and builds the task tree. Errors of the database propagate.
  AppContext(Host& host, TAVConfiguration& configuration);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  Host& GetHost() const { return host_; }
  TAVConfiguration& Configuration() const { return configuration_; }
  TAVProfileList& Profiles() const { return *profiles_; }
  TPersistentManager& Db() const { return *db_; }
  TTaskTree& Tree() const { return *tree_; }

 private:
  Host& host_;
  TAVConfiguration& configuration_;
  std::unique_ptr<TAVProfileList> profiles_;
  std::unique_ptr<TPersistentManager> db_;
  std::unique_ptr<TTaskTree> tree_;
};

}  // namespace tidefin::gui
