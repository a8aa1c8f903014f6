/*
 * A dialog for editing the custom profiles of a TAVProfileList. The left list holds the
 * categories, except pictures. The right list holds the category's custom profiles, with their
 * TAVProfile pointers as item data, and a ProfileFrame edits the selected one. current_ follows
 * the profile in the frame. Signal blockers keep list refills and deletions from reaching
 * ShowEntry, so the selection changes only through the steps shown. New and delete change the
 * profile list immediately; SaveAndExit writes the file, and EditProfile runs the dialog modally.
 */
#include "profiles/ProfileEditor.h"

#include <exception>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Translations.h"
#include "host/Host.h"
#include "profiles/AVProfile.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileFile.h"
#include "profiles/ProfileFrame.h"
#include "tasks/Configuration.h"

namespace tidefin::gui {

namespace {

// The two roles share a value because they are used in different lists.
constexpr int kProfileRole = Qt::UserRole;
constexpr int kCategoryRole = Qt::UserRole;

// The stored name of a category's item.
std::string CategoryOf(const QListWidgetItem& item) { return item.data(kCategoryRole).toString().toStdString(); }
// Picture profiles have nothing the editor could change.
constexpr const char* kImagesCategory = "Images";

// The pointer is stored as void*; a missing item gives nullptr.
TAVProfile* EntryProfile(const QListWidgetItem* item) {
  return item ? static_cast<TAVProfile*>(item->data(kProfileRole).value<void*>()) : nullptr;
}

QToolButton* ToolButton(const QString& text, const QString& hint, const QIcon& icon,
                        QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(hint);
  button->setIcon(icon);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // At least the standard size; wider where a translation needs it.
  button->setMinimumSize(79, 52);
  return button;
}

}  // namespace

ProfileEditor::ProfileEditor(TAVProfileList& profiles, Host& host, QWidget* parent)
    : QDialog(parent), profiles_(profiles), host_(host) {
  setWindowTitle(tr("输出配置设置"));

  categories_ = new QListWidget(this);
  // Each category is shown in the interface's language and keeps its stored name as data.
  for (const std::string& category : profiles_.Categories()) {
    const QString name = QString::fromStdString(category);
    // The picture category is skipped regardless of its letter case.
    if (name.compare(kImagesCategory, Qt::CaseInsensitive) == 0) continue;
    auto* item = new QListWidgetItem(CoreText(category), categories_);
    item->setData(kCategoryRole, name);
  }
  categories_->setMaximumWidth(160);

  QStyle* style = QApplication::style();
  auto* bar = new QToolBar(this);
  new_audio_ = ToolButton(
      tr("新建音频配置"), tr("New Audio Profile"),
      QIcon::fromTheme("audio-x-generic", style->standardIcon(QStyle::SP_MediaVolume)), bar);
  new_video_ = ToolButton(
      tr("新建视频配置"), tr("New Video Profile"),
      QIcon::fromTheme("video-x-generic", style->standardIcon(QStyle::SP_MediaPlay)), bar);
  delete_ =
      ToolButton(tr("删除配置"), tr("Delete Profile"),
                 QIcon::fromTheme("edit-delete", style->standardIcon(QStyle::SP_TrashIcon)), bar);
  save_ = ToolButton(
      tr("保存并关闭"), tr("Save and Exit"),
      QIcon::fromTheme("document-save", style->standardIcon(QStyle::SP_DialogSaveButton)), bar);
  bar->addWidget(new_audio_);
  bar->addWidget(new_video_);
  bar->addWidget(delete_);
  bar->addSeparator();
  bar->addWidget(save_);
  connect(new_audio_, &QToolButton::clicked, this, [this] { NewProfile(false); });
  connect(new_video_, &QToolButton::clicked, this, [this] { NewProfile(true); });
  connect(delete_, &QToolButton::clicked, this, &ProfileEditor::DeleteProfile);
  connect(save_, &QToolButton::clicked, this, &ProfileEditor::SaveAndExit);

  profiles_list_ = new QListWidget(this);
  frame_ = new ProfileFrame(this);
  connect(frame_, &ProfileFrame::DescriptionChanged, this, [this](const QString& description) {
    // Renaming in the frame updates the text of the selected list entry at once.
    if (QListWidgetItem* item = profiles_list_->currentItem()) item->setText(description);
  });
  connect(categories_, &QListWidget::currentRowChanged, this, &ProfileEditor::CategoryChanged);
  connect(profiles_list_, &QListWidget::currentRowChanged, this, &ProfileEditor::ShowEntry);

  auto* right = new QVBoxLayout;
  right->addWidget(bar);
  right->addWidget(profiles_list_, 1);
  right->addWidget(frame_);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(categories_);
  layout->addLayout(right, 1);
  resize(717, 529);

  {
    const QSignalBlocker block(categories_);
    // Blocked so CategoryChanged runs exactly once below, even when there is no category.
    categories_->setCurrentRow(categories_->count() > 0 ? 0 : -1);
  }
  CategoryChanged();
}

void ProfileEditor::CategoryChanged() {
  {
    const QSignalBlocker block(profiles_list_);
    profiles_list_->clear();
    if (const QListWidgetItem* category = categories_->currentItem()) {
      for (TAVProfile* p : ProfilesInCategory(profiles_, CategoryOf(*category))) {
        // Only custom profiles are listed; the others remain in the catalogue but cannot be edited
        // here.
        if (!IsCustomProfile(*p)) continue;
        auto* item = new QListWidgetItem(CoreText(p->Description()), profiles_list_);
        item->setData(kProfileRole, QVariant::fromValue<void*>(p));
      }
    }
  }
  // When the category has no custom profiles, the frame is emptied and no profile is current.
  if (profiles_list_->count() == 0) {
    // Nothing of the category can be shown: no profile is edited meanwhile.
    current_ = nullptr;
    frame_->ShowProfile(nullptr);
  } else if (current_) {
    // Only when a profile was already being edited does a new category select its first entry;
    // otherwise the frame stays on its earlier content and nothing is selected.
    profiles_list_->setCurrentRow(0);
  }
  UpdateButtons();
}

void ProfileEditor::ShowEntry(int row) {
  // -1 arrives when the list has been emptied; current_ is left unchanged.
  if (row < 0) return;
  current_ = EntryProfile(profiles_list_->item(row));
  // Profiles that are not custom audio or video profiles cast to nullptr, which disables the
  // frame.
  frame_->ShowProfile(dynamic_cast<TAVCustomAudioProfile*>(current_));
  UpdateButtons();
}

void ProfileEditor::SetCurrentProfile(TAVProfile* profile) {
  if (!profile) return;
  const QString category = QString::fromStdString(profile->Category());
  int row = -1;
  for (int i = 0; i < categories_->count() && row < 0; ++i)
    if (QString::fromStdString(CategoryOf(*categories_->item(i))).compare(category, Qt::CaseInsensitive) == 0) row = i;
  {
    const QSignalBlocker block(categories_);
    categories_->setCurrentRow(row);
  }
  // Cleared so that CategoryChanged selects no row of its own; the wanted profile is set right
  // after.
  current_ = nullptr;
  CategoryChanged();
  current_ = profile;
  for (int i = 0; i < profiles_list_->count(); ++i)
    if (EntryProfile(profiles_list_->item(i)) == profile) {
      // Selecting the row reaches ShowEntry, which shows the profile in the frame.
      profiles_list_->setCurrentRow(i);
      return;
    }
  // A profile missing from the list is still shown and kept as current_; the frame is disabled if
  // it is not a custom profile.
  frame_->ShowProfile(dynamic_cast<TAVCustomAudioProfile*>(profile));
}

void ProfileEditor::NewProfile(bool video) {
  const QListWidgetItem* category = categories_->currentItem();
  if (!category) return;
  std::unique_ptr<TAVCustomAudioProfile> created;
  if (video) {
    created = std::make_unique<TAVCustomVideoProfile>();
    created->SetDescription("New Video Profile");
  } else {
    created = std::make_unique<TAVCustomAudioProfile>();
    created->SetDescription("New Audio Profile");
  }
  created->SetCategory(CategoryOf(*category));
  // The list takes ownership; the returned reference is the stored profile, and the list item
  // keeps its address.
  TAVProfile& added = profiles_.AddProfile(std::move(created));
  auto* item = new QListWidgetItem(QString::fromStdString(added.Description()), profiles_list_);
  item->setData(kProfileRole, QVariant::fromValue<void*>(&added));
  // Selecting the new item goes through ShowEntry, so the frame switches to the new profile.
  profiles_list_->setCurrentItem(item);
}

void ProfileEditor::DeleteProfile() {
  const int row = profiles_list_->currentRow();
  TAVProfile* doomed = EntryProfile(profiles_list_->item(row));
  // Nothing happens without a selected entry, or when the user declines.
  if (!doomed || !host_.ConfirmBox(tr("Are you sure to delete the profile?").toStdString())) return;
  // The frame must not keep writing into the profile once it is freed.
  frame_->ShowProfile(nullptr);
  current_ = nullptr;
  {
    const QSignalBlocker block(profiles_list_);
    // The item goes first, with signals blocked, so no neighbour is shown while the profile still
    // exists.
    delete profiles_list_->takeItem(row);
  }
  // From here on, doomed no longer refers to a valid profile.
  profiles_.DeleteProfile(*doomed);
  if (profiles_list_->count() > 0) {
    // The entry before the deleted one is selected: row 3 gives 2, and row 0 gives the new first
    // entry.
    const int next = row > 0 ? row - 1 : 0;
    const QSignalBlocker block(profiles_list_);
    profiles_list_->setCurrentRow(next);
  }
  // Called directly because the selection was made with signals blocked; -1 (empty list) leaves
  // the frame empty.
  ShowEntry(profiles_list_->currentRow());
  UpdateButtons();
}

void ProfileEditor::SaveAndExit() {
  try {
    const std::filesystem::path folder = TAVConfiguration::GetAppDataFolder();
    std::filesystem::create_directories(folder);
    // Creating the folder can throw, just like writing the file; either error keeps the dialog
    // open.
    SaveProfiles(profiles_, folder / kProfileFileName);
  } catch (const std::exception& e) {
    host_.ShowErrorBox(e.what());
    return;
  }
  accept();
}

void ProfileEditor::UpdateButtons() {
  const bool category = categories_->currentItem() != nullptr;
  new_audio_->setEnabled(category);
  new_video_->setEnabled(category);
  // Delete is enabled only when the list has entries, even if no row is selected.
  delete_->setEnabled(profiles_list_->count() > 0);
}

TAVProfile* ProfileEditor::EditProfile(TAVProfileList& profiles, Host& host, TAVProfile* profile,
                                       QWidget* parent) {
  ProfileEditor editor(profiles, host, parent);
  editor.SetCurrentProfile(profile);
  editor.exec();
  // Returns the profile that was last current, whether the dialog was saved or closed otherwise.
  return editor.CurrentProfile();
}

}  // namespace tidefin::gui
