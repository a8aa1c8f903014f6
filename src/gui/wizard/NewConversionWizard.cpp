/*
 * A two-page dialog that gathers one or more conversion requests. Page 1 takes the source (files
 * from the file dialogs, or a DVD with title, angle and chapter range), a task category, an output
 * profile and the save path; page 2 holds the video filters. A frame preview beside both pages
 * shows the selected source with those filters and sets the trim range. Source, profile and
 * category changes all lead into UpdateTargetName and UpdateSavePath, which keep the save path as
 * the source's name with the profile's extension in the category's folder, renamed away from the
 * source. Finish validates and accepts. GetConversionSettings or GetConversionSettingsList then
 * build the requests from converter options to which the profile and filters were applied; with
 * several files the save path is a folder and ManyTargets names each target.
 */
#include "wizard/NewConversionWizard.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppContext.h"
#include "app/Translations.h"
#include "dialogs/DesktopAlert.h"
#include "filters/FilterDialogs.h"
#include "media/StreamRegistry.h"
#include "preview/FramePreview.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileEditor.h"
#include "sources/AVProbe.h"
#include "sources/DvdDrives.h"
#include "tasks/DvdSource.h"
#include "tasks/TargetNames.h"
#include "tasks/TaskNodes.h"
#include "util/SameFile.h"
#include "util/Text.h"
#include "wizard/CategoryPicker.h"
#include "wizard/PathCompleter.h"
#include "wizard/VideoInfoFrame.h"

namespace tidefin::gui {

namespace {

// Recording time meaning "no end"; used whenever no trim end is set.
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
// The role of dvd_ items that holds a drive's device, a chosen folder or image path, or one of the
// two choosing markers.
constexpr int kPathRole = Qt::UserRole;
// Markers stored instead of a path for the two entries that open a file dialog; DvdPath never
// returns them.
constexpr const char* kChooseFolder = "folder";
constexpr const char* kChooseImage = "image";
// The catalogue's category of the sound-only profiles.
constexpr const char* kSoundCategory = "音频";

// Everything from the last dot of the name on is replaced; a name without a dot gets the
// extension appended.
QString ChangeExtension(const QString& path, const QString& extension) {
  // Worked examples: "/v/clip.avi" with "mp4" gives "/v/clip.mp4". "/v/a.b/clip" has no dot in its
  // name, so it gives "/v/a.b/clip.mp4". An empty extension just drops the old one: "/v/clip.avi"
  // gives "/v/clip".
  const QFileInfo info(path);
  const QString name = info.fileName();
  const int dot = name.lastIndexOf('.');
  const QString ext = extension.isEmpty() || extension.startsWith('.') ? extension : "." + extension;
  const QString base = dot >= 0 ? name.left(dot) : name;
  // The folder part is everything before the file name, separator included.
  const QString folder = path.left(path.size() - name.size());
  return folder + base + ext;
}

bool SameFile(const QString& a, const QString& b) { return IsSameFile(a.toStdString(), b.toStdString()); }

// "name (1).ext", "name (2).ext", ... : the first that is not `avoid` and does not exist.
QString FreeName(const QString& path, const QString& avoid) {
  // The path comes back unchanged unless it names the same file as `avoid`.
  if (!SameFile(path, avoid)) return path;
  const QFileInfo info(path);
  // Only the last suffix is kept apart. For example, "/out/clip.tar.gz" gives base "clip.tar" and
  // the first candidate "/out/clip.tar (1).gz"; "/out/clip" gives "/out/clip (1)".
  const QString suffix = info.completeSuffix().isEmpty() ? QString() : "." + info.suffix();
  const QString base = info.fileName().left(info.fileName().size() - suffix.size());
  // Counts up until a name neither exists on disk nor is `avoid`, so the result is always a new
  // file.
  for (int i = 1;; ++i) {
    const QString candidate = info.dir().filePath(QString("%1 (%2)%3").arg(base).arg(i).arg(suffix));
    if (!QFileInfo::exists(candidate) && !SameFile(candidate, avoid)) return candidate;
  }
}

QLabel* Header(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setWordWrap(true);
  return label;
}

}  // namespace

NewConversionWizard::NewConversionWizard(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context), converter_(&context.GetHost()) {
  setWindowTitle(tr("转换向导"));
  // Modal to the main window only: completion alerts and other windows of the application stay
  // usable while it is open.
  setWindowModality(Qt::WindowModal);
  // Until the user sets a trim end, the conversion records without limit; GetConversionSettings
  // sets this again from the trim range.
  converter_.ConvertOptions().SetRecordingTime(kNoLimit);

  pages_ = new QStackedWidget(this);
  // The page order is fixed: index 0 is the source page and index 1 the filter page, which the
  // back and next buttons and UpdateButtons rely on.
  pages_->addWidget(BuildSourcePage());
  pages_->addWidget(BuildFilterPage());

  back_ = new QPushButton(tr("< 返回"), this);
  next_ = new QPushButton(tr("更多设置"), this);
  finish_ = new QPushButton(tr("开始转换(&S)"), this);
  auto* cancel = new QPushButton(tr("放弃"), this);
  finish_->setDefault(true);
  connect(back_, &QPushButton::clicked, this, [this] {
    pages_->setCurrentIndex(0);
    UpdateButtons();
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    pages_->setCurrentIndex(1);
    UpdateButtons();
  });
  connect(finish_, &QPushButton::clicked, this, [this] { Finish(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  buttons->addWidget(finish_);
  buttons->addWidget(cancel);

  // The preview stands beside both pages: the filters of page 2 show in it as they change.
  preview_ = new TFramePreview(context_.GetHost(), this);
  preview_->SetCaption(tr("预览窗口"));
  preview_->SetMarkHints(tr("设置开始点"), tr("设置结束点"));
  preview_->setMinimumWidth(300);
  // The preview's start and end marks become the trim range, in seconds, with 0 as end meaning
  // none.
  connect(preview_, &TFramePreview::SelectionChanged, this, [this](int start, int end) { SetTrimRange(start, end); });
  auto* body = new QHBoxLayout;
  body->addWidget(pages_, 5);
  body->addWidget(preview_, 3);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  resize(1080, 580);

  // Re-runs UpdateButtons every 300 ms, so changes that no signal reports, such as a source file
  // appearing or vanishing on disk, still reach the buttons.
  update_timer_ = new QTimer(this);
  update_timer_->setInterval(300);
  connect(update_timer_, &QTimer::timeout, this, &NewConversionWizard::UpdateButtons);
  update_timer_->start();

  // Fills the profile list for the first profile category and goes on through ProfileChanged. It
  // must come after both pages exist, because it uses info_, save_path_ and the buttons.
  CategoryChanged();
  UpdateButtons();
  sources_->setFocus();
}

NewConversionWizard::~NewConversionWizard() {
  // Playback stops before the DVD stream that the preview may still be reading is unregistered.
  preview_->StopVideo();
  if (preview_stream_id_ != 0) UnregisterStream(preview_stream_id_);
}

void NewConversionWizard::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Alerts already on screen move off the wizard once it has its place.
  QTimer::singleShot(0, this, [this] { DesktopAlert::KeepClearOf(this); });
}

// ---- page 1 ----

QWidget* NewConversionWizard::BuildSourcePage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Header(tr("转换向导：先“输入文件” 再选择 “输出配置” 最后点 “开始转换”"), page));

  source_tabs_ = new QTabWidget(page);
  // The file tab: the files only come from the file dialogs or from the caller. The selected one
  // is the one the preview shows.
  auto* file_tab = new QWidget(source_tabs_);
  auto* file_grid = new QGridLayout(file_tab);
  sources_ = new QListWidget(file_tab);
  sources_->setMaximumHeight(90);
  auto* browse = new QToolButton(file_tab);
  browse->setText("...");
  browse->setToolTip(tr("浏览"));
  add_files_ = new QPushButton(tr("添加文件"), file_tab);
  remove_file_ = new QPushButton(tr("移除"), file_tab);
  file_grid->addWidget(new QLabel(tr("输入文件:"), file_tab), 0, 0, Qt::AlignTop);
  file_grid->addWidget(sources_, 0, 1, 3, 1);
  file_grid->addWidget(browse, 0, 2);
  file_grid->addWidget(add_files_, 1, 2);
  file_grid->addWidget(remove_file_, 2, 2);
  file_grid->setColumnStretch(1, 1);
  // Static, so the lambdas below can use it without capturing it.
  static const char* const kMediaFilter =
      "Video Files(*.flv *.wmv *.mp4 *.avi *.mkv *.mpg *.mpeg *.mov);;Picture Files(*.bmp *.jpg "
      "*.gif *.tiff "
      "*.png);;Audio Files (*.wav *.mp3);;All Files(*)";
  connect(browse, &QToolButton::clicked, this, [this] {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("选择要转换的文件"), QFileInfo(SourceFile()).path(), kMediaFilter);
    if (files.isEmpty()) return;
    // A new choice replaces the list.
    sources_->clear();
    // AddSourceFiles checks each file, skips files already listed and reports the unusable ones in
    // an error box.
    AddSourceFiles(files);
  });
  connect(add_files_, &QPushButton::clicked, this, [this] {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("添加文件"), QFileInfo(SourceFile()).path(), kMediaFilter);
    if (!files.isEmpty()) AddSourceFiles(files);
  });
  connect(remove_file_, &QPushButton::clicked, this, &NewConversionWizard::RemoveSourceFile);
  connect(sources_, &QListWidget::currentRowChanged, this, [this] {
    UpdatePreview();
    // With several files the save path is a folder that does not follow the selected file, so only
    // a single file renames the target.
    if (!ManyFiles()) UpdateTargetName();
    UpdateButtons();
  });
  source_tabs_->addTab(file_tab, tr("视频文件"));

  // The DVD tab.
  auto* dvd_tab = new QWidget(source_tabs_);
  auto* dvd_grid = new QGridLayout(dvd_tab);
  dvd_ = new QComboBox(dvd_tab);
  title_ = new QComboBox(dvd_tab);
  angle_ = new QComboBox(dvd_tab);
  chapter_ = new QComboBox(dvd_tab);
  through_ = new QComboBox(dvd_tab);
  dvd_grid->addWidget(new QLabel(tr("光驱:"), dvd_tab), 0, 0);
  dvd_grid->addWidget(dvd_, 0, 1, 1, 3);
  dvd_grid->addWidget(new QLabel(tr("标题:"), dvd_tab), 1, 0);
  dvd_grid->addWidget(title_, 1, 1);
  dvd_grid->addWidget(new QLabel(tr("视角:"), dvd_tab), 1, 2);
  dvd_grid->addWidget(angle_, 1, 3);
  dvd_grid->addWidget(new QLabel(tr("开始节:"), dvd_tab), 2, 0);
  dvd_grid->addWidget(chapter_, 2, 1);
  dvd_grid->addWidget(new QLabel(tr("终了节:"), dvd_tab), 2, 2);
  dvd_grid->addWidget(through_, 2, 3);
  dvd_grid->setColumnStretch(1, 1);
  dvd_grid->setColumnStretch(3, 1);
  // FillDrives leaves no entry selected, so the first activation of any entry, even the first
  // drive, differs from dvd_index_ and is scanned.
  FillDrives();
  // activated fires for the user's picks only, so the setCurrentIndex calls in ChooseDvd and below
  // do not come back here.
  connect(dvd_, &QComboBox::activated, this, [this](int index) {
    const QString kind = dvd_->itemData(index, kPathRole).toString();
    if (kind == kChooseFolder || kind == kChooseImage) {
      const QString path = kind == kChooseFolder
                               ? QFileDialog::getExistingDirectory(this, tr("选择DVD文件夹"))
                               : QFileDialog::getOpenFileName(this, tr("选择光盘映像"), {}, "DVD images (*.iso);;All Files(*)");
      if (path.isEmpty()) {
        // A cancelled dialog restores the last scanned entry (or no selection, -1), so the box
        // never rests on a choosing marker.
        dvd_->setCurrentIndex(dvd_index_);
        return;
      }
      ChooseDvd(path);
      return;
    }
    ScanDvd(index);
  });
  connect(title_, &QComboBox::currentIndexChanged, this, [this] { TitleChanged(); });
  source_tabs_->addTab(dvd_tab, tr("DVD"));
  // Switching tabs changes which source counts, so the file count, preview, target and buttons are
  // all recomputed.
  connect(source_tabs_, &QTabWidget::currentChanged, this, [this] { SourcesChanged(); });
  layout->addWidget(source_tabs_);

  auto* form = new QFormLayout;
  // The picker's default folder is the configured output folder; CategoryPath falls back on it for
  // the first entry and for categories without a folder.
  category_ = new CategoryPicker(context_.Tree(), OutputFolder(), page);
  connect(category_, &CategoryPicker::CategoryChanged, this, [this] { UpdateSavePath(); });
  form->addRow(tr("分类:"), category_);

  auto* profile_row = new QHBoxLayout;
  profile_category_ = new QComboBox(page);
  const TStringList& categories = context_.Profiles().Categories();
  // Shown in the interface's language; the item's data is the category's stored name.
  for (size_t i = 0; i < categories.Count(); ++i)
    profile_category_->addItem(CoreText(categories[i]), QString::fromStdString(categories[i]));
  profile_category_->setCurrentIndex(0);
  profile_ = new QComboBox(page);
  profile_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  profile_->setMinimumContentsLength(28);
  profile_row->addWidget(profile_category_);
  profile_row->addWidget(profile_, 1);
  edit_profile_ = new QPushButton(tr("编辑配置"), page);
  profile_row->addWidget(edit_profile_);
  connect(edit_profile_, &QPushButton::clicked, this, &NewConversionWizard::EditProfile);
  // Choosing another profile category refills the profile list.
  connect(profile_category_, &QComboBox::currentIndexChanged, this, [this] { CategoryChanged(); });
  // A new profile updates the encoder info, the edit button and the save path's extension.
  connect(profile_, &QComboBox::currentIndexChanged, this, [this] { ProfileChanged(); });
  // Only the user's own picks (activated) count as a choice.
  connect(profile_category_, &QComboBox::activated, this, [this] { profile_chosen_ = true; });
  connect(profile_, &QComboBox::activated, this, [this] { profile_chosen_ = true; });
  form->addRow(tr("输出配置:"), profile_row);

  save_path_ = new QLineEdit(page);
  new PathCompleter(save_path_);
  auto* save_row = new QHBoxLayout;
  auto* browse_target = new QToolButton(page);
  browse_target->setText("...");
  browse_target->setToolTip(tr("浏览"));
  save_row->addWidget(save_path_, 1);
  save_row->addWidget(browse_target);
  connect(browse_target, &QToolButton::clicked, this, [this] {
    // With several files the save path is the folder of their targets.
    const QString path =
        ManyFiles() ? QFileDialog::getExistingDirectory(this, tr("保存到文件夹"), SavePath())
                    : QFileDialog::getSaveFileName(this, tr("保存为"), SavePath(), {}, nullptr,
                                                   QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) SetSavePath(path);
  });
  form->addRow(tr("保存路径:"), save_row);
  layout->addLayout(form);
  trim_note_ = new QLabel(
      tr("多个文件时不能剪辑：每个文件都整个转换，目标按各自的文件名保存在这个文件夹里。"), page);
  trim_note_->setWordWrap(true);
  // SourcesChanged shows the note only while several files are listed.
  trim_note_->setVisible(false);
  layout->addWidget(trim_note_);

  info_ = new VideoInfoFrame(page);
  layout->addWidget(info_);
  layout->addStretch(1);
  return page;
}

void NewConversionWizard::FillDrives() {
  dvd_->clear();
  // Each drive's device is kept in kPathRole; ScanDvd reads the disc through DvdPath.
  for (const TDvdDrive& drive : ListDvdDrives())
    dvd_->addItem(QString::fromStdString(drive.Caption()), QString::fromStdString(drive.device));
  dvd_->addItem(tr("DVD文件夹 (VIDEO_TS)…"), kChooseFolder);
  dvd_->addItem(tr("光盘映像 (ISO)…"), kChooseImage);
  dvd_->setCurrentIndex(-1);
}

QString NewConversionWizard::DvdPath() const {
  // dvd_index_ is -1 until a disc has been scanned.
  if (dvd_index_ < 0) return {};
  const QString path = dvd_->itemData(dvd_index_, kPathRole).toString();
  return path == kChooseFolder || path == kChooseImage ? QString() : path;
}

void NewConversionWizard::ChooseDvd(const QString& path) {
  // A path already in the list is selected again rather than inserted a second time.
  int index = dvd_->findData(path, kPathRole);
  if (index < 0) {
    // Chosen discs come before the two choosing entries.
    index = dvd_->count() - 2;
    dvd_->insertItem(index, QDir::toNativeSeparators(path), path);
  }
  dvd_->setCurrentIndex(index);
  ScanDvd(index);
}

void NewConversionWizard::ScanDvd(int index) {
  // Returns on no selection or on the disc already scanned, so choosing the same disc again does
  // not reread it.
  if (index < 0 || index == dvd_index_) return;
  dvd_index_ = index;
  preview_->StopVideo();
  // The tab is disabled and a wait cursor shown during the read; both are undone on the failure
  // path and at the end.
  source_tabs_->widget(kDvdTab)->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ++scan_count_;
  // The old disc's info is dropped first, so a failed open leaves no stale titles to read.
  dvd_info_.reset();
  {
    // The lists must never show titles of a disc that is gone.
    const QSignalBlocker block(title_);
    title_->clear();
    angle_->clear();
    chapter_->clear();
    through_->clear();
  }
  try {
    dvd_info_ = std::make_unique<TDvdInfo>(DvdPath().toStdString());
    // Titles are added with signals blocked; TitleChanged runs once, explicitly, after the fill.
    const QSignalBlocker block(title_);
    for (int i = 0; i < dvd_info_->Count(); ++i) {
      const TDvdTitle& t = dvd_info_->Titles(i);
      // A title shows its number and length; for example, the first title lasting 1 h 5 min 9 s
      // shows "1(01:05:09)".
      title_->addItem(QString::asprintf("%d(%.2d:%.2d:%.2d)", i + 1, t.Hours(), t.Minutes(), t.Seconds()));
    }
  } catch (const std::exception&) {
    dvd_info_.reset();
    QApplication::restoreOverrideCursor();
    source_tabs_->widget(kDvdTab)->setEnabled(true);
    // After a failure the lists stay empty and the DVD source is not ready, so Finish stays
    // disabled.
    context_.GetHost().ShowErrorBox(tr("打不开DVD 请弹出光驱关闭光驱重试").toStdString());
    UpdateButtons();
    return;
  }
  if (title_->count() > 0) {
    title_->setCurrentIndex(0);
    TitleChanged();
  }
  QApplication::restoreOverrideCursor();
  source_tabs_->widget(kDvdTab)->setEnabled(true);
  UpdateButtons();
}

void NewConversionWizard::TitleChanged() {
  scanning_ = true;
  angle_->clear();
  chapter_->clear();
  through_->clear();
  const int i = title_->currentIndex();
  // The index is checked against the disc, since the lists can be empty or out of step while
  // refilled.
  if (dvd_info_ && i >= 0 && i < dvd_info_->Count()) {
    const TDvdTitle& t = dvd_info_->Titles(i);
    for (int a = 1; a <= t.AngleCount(); ++a) angle_->addItem(QString::number(a));
    for (int c = 1; c <= t.ChapterCount(); ++c) {
      chapter_->addItem(QString::number(c));
      through_->addItem(QString::number(c));
    }
    if (angle_->count() > 0) angle_->setCurrentIndex(0);
    if (chapter_->count() > 0) {
      chapter_->setCurrentIndex(0);
      // The default range is the whole title, first chapter through last; for example, 12 chapters
      // give 1 through 12.
      through_->setCurrentIndex(through_->count() - 1);
    }
  }
  scanning_ = false;
  // The preview reopens on the new title and the target is renamed after it.
  UpdatePreview();
  UpdateTargetName();
}

void NewConversionWizard::CategoryChanged() {
  // Blocked so that the refill does not run ProfileChanged per item; it runs once at the end.
  const QSignalBlocker block(profile_);
  profile_->clear();
  // The item data is the category's stored name, not the translated text shown.
  for (TAVProfile* p : ProfilesInCategory(context_.Profiles(), profile_category_->currentData().toString().toStdString()))
    profile_->addItem(CoreText(p->Description()).trimmed(), QVariant::fromValue<void*>(p));
  // -1 for a category without profiles, so CurrentProfile gives null and Finish stays disabled.
  profile_->setCurrentIndex(profile_->count() > 0 ? 0 : -1);
  ProfileChanged();
}

TAVProfile* NewConversionWizard::CurrentProfile() const {
  return static_cast<TAVProfile*>(profile_->currentData().value<void*>());
}

bool NewConversionWizard::SelectProfile(const QString& category, const QString& description) {
  TAVProfile* wanted = FindProfile(context_.Profiles(), description.toStdString(), category.toStdString());
  if (!wanted) return false;
  // Setting the category refills profile_ through CategoryChanged, so the search below runs over
  // that category's profiles.
  profile_category_->setCurrentIndex(ProfileCategoryIndex(QString::fromStdString(wanted->Category())));
  const int row = profile_->findData(QVariant::fromValue<void*>(wanted));
  if (row < 0) return false;
  profile_->setCurrentIndex(row);
  // Counts as the user's choice, so a later source no longer switches the profile category in
  // TakeSourceCheck.
  profile_chosen_ = true;
  return true;
}

void NewConversionWizard::EditProfile() {
  TAVProfile* before = CurrentProfile();
  // Only custom profiles can be edited; ProfileChanged disables the button for the others.
  if (!before || !IsCustomProfile(*before)) return;
  TAVProfileList& profiles = context_.Profiles();
  // The editor returns the profile to select, or null; in that case the earlier profile is kept
  // only if it is still in the list.
  TAVProfile* chosen = ProfileEditor::EditProfile(profiles, context_.GetHost(), before, this);
  // The editor may have freed the previous profile: the pointer is only compared until found.
  for (int i = 0; !chosen && i < profiles.Count(); ++i)
    if (&profiles.Profiles(i) == before) chosen = before;
  if (chosen) {
    const QSignalBlocker block(profile_category_);
    // Blocked so that the category change does not refill the list itself; CategoryChanged below
    // refills it once.
    profile_category_->setCurrentIndex(ProfileCategoryIndex(QString::fromStdString(chosen->Category())));
    profile_chosen_ = true;
  }
  // The lists are refilled: the editor may have added or deleted profiles.
  CategoryChanged();
  // Selects the chosen profile again after the refill; if it is gone, the category's first profile
  // stays selected.
  const int row = chosen ? profile_->findData(QVariant::fromValue<void*>(chosen)) : -1;
  if (row >= 0) profile_->setCurrentIndex(row);
}

void NewConversionWizard::ProfileChanged() {
  info_->ClearVideoInfo();
  TAVProfile* profile = CurrentProfile();
  edit_profile_->setEnabled(profile && IsCustomProfile(*profile));
  // Encoder details are shown only for custom audio profiles; the video part is looked for only
  // among those.
  if (auto* audio = dynamic_cast<TAVCustomAudioProfile*>(profile)) {
    info_->SetAudioInfo(QString::fromStdString(audio->GetAudioEncoderName()), audio->SampleRate(),
                        audio->AudioBitrate(), static_cast<int>(audio->AudioChannels()));
    if (auto* video = dynamic_cast<TAVCustomVideoProfile*>(profile))
      info_->SetVideoInfo(QString::fromStdString(video->GetVideoEncoderName()), video->FrameWidth(),
                          video->VideoBitrate(), video->GetFrameRateValue(), video->FrameHeight());
  }
  // Only a single-file save path that is already set follows the profile. For example,
  // "/out/clip.mp4" with a new extension "mkv" becomes "/out/clip.mkv", or "/out/clip (1).mkv" if
  // that is the source itself.
  if (profile && !SavePath().isEmpty() && !ManyFiles())
    SetSavePath(FreeName(ChangeExtension(SavePath(), QString::fromStdString(profile->Extension())),
                         SourceFile()));
  UpdateButtons();
}

// ---- the target ----

QString NewConversionWizard::OutputFolder() const {
  QString folder = QString::fromStdString(context_.Configuration().OutputFolder());
  // An empty or whitespace-only configured folder falls back to DefaultOutputFolder.
  if (folder.trimmed().isEmpty()) folder = QString::fromStdString(DefaultOutputFolder());
  return folder;
}

QString NewConversionWizard::SavePath() const { return save_path_->text().trimmed(); }
void NewConversionWizard::SetSavePath(const QString& path) { save_path_->setText(path); }

void NewConversionWizard::UpdateTargetName() {
  // With several files the save path is just the category's folder.
  if (ManyFiles()) {
    SetSavePath(category_->CategoryPath());
    return;
  }
  TAVProfile* profile = CurrentProfile();
  const QString extension = profile ? QString::fromStdString(profile->Extension()) : QString();
  // File tab: the source's own path with the profile's extension. UpdateSavePath then moves it
  // into the category's folder.
  if (source_tabs_->currentIndex() == kFileTab && QFileInfo(SourceFile()).isFile()) {
    SetSavePath(ChangeExtension(SourceFile(), extension));
  } else if (source_tabs_->currentIndex() == kDvdTab && dvd_info_ && title_->currentIndex() >= 0) {
    const TDvdTitle& t = dvd_info_->Titles(title_->currentIndex());
    QString label = QString::fromStdString(dvd_info_->VolumeLabel());
    // A disc without a volume label is named "dvd". For example, label "MOVIE", title index 3 and
    // "mp4" give "MOVIE_3.mp4", still without a folder.
    if (label.isEmpty()) label = "dvd";
    SetSavePath(ChangeExtension(QString("%1_%2").arg(label).arg(t.Index()), extension));
  }
  // Moves whichever name was set into the category's folder.
  UpdateSavePath();
}

void NewConversionWizard::UpdateSavePath() {
  if (ManyFiles()) {
    SetSavePath(category_->CategoryPath());
    return;
  }
  // An empty save path, with no source chosen yet, stays empty.
  if (SavePath().isEmpty()) return;
  const QString folder = category_->CategoryPath();
  // Never the source itself: a source in the output folder with the profile's extension would be
  // overwritten while it is read.
  SetSavePath(FreeName(QDir(folder).filePath(QFileInfo(SavePath()).fileName()), SourceFile()));
}

// ---- source ----

void NewConversionWizard::SetSourceFile(const QString& file) {
  // An empty name clears the list.
  SetSourceFiles(file.isEmpty() ? QStringList() : QStringList{file});
}

void NewConversionWizard::SetSourceFiles(const QStringList& files) {
  QStringList problems;
  SourceCheck first;
  // Every file is checked, but all of them are listed, unusable ones included. An empty name
  // counts as a default SourceCheck, and the problems are gathered into one message.
  for (int i = 0; i < files.size(); ++i) {
    const SourceCheck check = files[i].isEmpty() ? SourceCheck() : CheckSourceFile(files[i]);
    if (!check.Usable()) problems << check.problem;
    if (i == 0) first = check;
  }
  {
    const QSignalBlocker block(sources_);
    sources_->clear();
    for (const QString& f : files) sources_->addItem(f);
    if (sources_->count() > 0) sources_->setCurrentRow(0);
  }
  // The first file's check alone sets source_problem_ and may switch the profile category.
  TakeSourceCheck(files.value(0), first);
  SourcesChanged();
  if (!problems.isEmpty()) {
    pending_problem_ = problems.join('\n');
    // This often runs before the wizard is shown: the message waits for it to be active (the
    // window manager's word), or a second at most.
    QTimer::singleShot(0, this, [this] {
      // The activation in changeEvent and the one-second timer both call ShowSourceProblem, which
      // empties the message, so whichever comes second finds nothing.
      if (!isVisible() || isActiveWindow())
        ShowSourceProblem();
      else
        QTimer::singleShot(1000, this, &NewConversionWizard::ShowSourceProblem);
    });
  }
}

QString NewConversionWizard::SourceFile() const {
  const QListWidgetItem* item = sources_->currentItem();
  // No current item gives an empty string.
  return item ? item->text() : QString();
}

QStringList NewConversionWizard::SourceFiles() const {
  QStringList files;
  for (int i = 0; i < sources_->count(); ++i) files << sources_->item(i)->text();
  return files;
}

bool NewConversionWizard::ManyFiles() const {
  // Several files count only on the file tab, so a DVD source is always a single request.
  return source_tabs_->currentIndex() == kFileTab && sources_->count() > 1;
}

void NewConversionWizard::SourcesChanged() {
  const bool many = ManyFiles();
  remove_file_->setEnabled(sources_->count() > 0);
  trim_note_->setVisible(many);
  // With several files the trim marks are disabled and any trim range is cleared, since each file
  // converts whole.
  preview_->SetMarksEnabled(!many);
  if (many) SetTrimRange(0, 0);
  UpdatePreview();
  UpdateTargetName();
  UpdateButtons();
}

int NewConversionWizard::AddSourceFiles(const QStringList& files) {
  QStringList problems;
  int added = 0;
  const bool was_empty = sources_->count() == 0;
  SourceCheck first;
  for (const QString& file : files) {
    const SourceCheck check = CheckSourceFile(file);
    if (!check.Usable()) {
      problems << check.problem;
      continue;
    }
    // A file already in the list is not added twice.
    if (!SourceFiles().contains(file)) {
      const QSignalBlocker block(sources_);
      sources_->addItem(file);
      // `first` is the check of the first file added in this call.
      if (added == 0) first = check;
      ++added;
    }
  }
  // A list that had no current row gets its first row, with signals blocked; SourcesChanged below
  // does the updates.
  if (sources_->currentRow() < 0 && sources_->count() > 0) {
    const QSignalBlocker block(sources_);
    sources_->setCurrentRow(0);
  }
  // Only a list that was empty lets its new first file decide the source state and the profile
  // category; adding to a list leaves them.
  if (was_empty && added > 0) TakeSourceCheck(sources_->item(0)->text(), first);
  if (added > 0) SourcesChanged();
  // Unusable files are reported at once in an error box; none of them is listed.
  if (!problems.isEmpty()) context_.GetHost().ShowErrorBox(problems.join('\n').toStdString());
  return added;
}

void NewConversionWizard::RemoveSourceFile() {
  const int row = sources_->currentRow();
  if (row < 0) return;
  {
    const QSignalBlocker block(sources_);
    delete sources_->takeItem(row);
    // The same row stays current, or the last one if the last was removed; for example, removing
    // row 2 of 3 leaves row 1 current.
    if (sources_->count() > 0) sources_->setCurrentRow(std::min(row, sources_->count() - 1));
  }
  SourcesChanged();
}

bool NewConversionWizard::ChooseSourceFile(const QString& file) {
  // An unusable file is reported and the list is left as it was; a usable one replaces the whole
  // list.
  const SourceCheck check = CheckSourceFile(file);
  if (!check.Usable()) {
    context_.GetHost().ShowErrorBox(check.problem.toStdString());
    return false;
  }
  {
    const QSignalBlocker block(sources_);
    sources_->clear();
    sources_->addItem(file);
    sources_->setCurrentRow(0);
  }
  TakeSourceCheck(file, check);
  SourcesChanged();
  return true;
}

void NewConversionWizard::TakeSourceCheck(const QString& file, const SourceCheck& check) {
  // UpdatePreview does not open a file-tab source while this is set.
  source_problem_ = !check.Usable();
  // A usable source makes a message still waiting about the one before it pointless.
  if (check.Usable()) pending_problem_.clear();
  if (check.Usable() && !file.isEmpty() && !profile_chosen_) {
    // Without a user choice, a source with video switches to the first profile category and one
    // without video to the sound category. A category that is not found (-1) changes nothing.
    const int wanted = check.has_video ? 0 : ProfileCategoryIndex(QString::fromUtf8(kSoundCategory));
    if (wanted >= 0 && wanted != profile_category_->currentIndex()) profile_category_->setCurrentIndex(wanted);
  }
}

void NewConversionWizard::ShowSourceProblem() {
  if (pending_problem_.isEmpty()) return;
  // Emptied before the box is shown, so a call made while it is open, such as from an activation
  // change, finds nothing to show.
  const QString text = std::exchange(pending_problem_, QString());
  context_.GetHost().ShowErrorBox(text.toStdString());
}

void NewConversionWizard::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // When the wizard becomes active with a message waiting, the message is shown after this event
  // has been handled.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !pending_problem_.isEmpty())
    QTimer::singleShot(0, this, &NewConversionWizard::ShowSourceProblem);
}

int NewConversionWizard::ProfileCategoryIndex(const QString& name) const {
  for (int i = 0; i < profile_category_->count(); ++i) {
    const QVariant data = profile_category_->itemData(i);
    // Compares the stored name, or the text for an item without data, without regard to case; the
    // result is -1 when nothing matches.
    const QString item = data.isValid() ? data.toString() : profile_category_->itemText(i);
    if (item.compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

bool NewConversionWizard::SourceReady() const {
  if (source_tabs_->currentIndex() == kFileTab) {
    const QStringList files = SourceFiles();
    // Every listed file must exist as a file right now; one missing file blocks Finish.
    return !files.isEmpty() && std::all_of(files.begin(), files.end(),
                                           [](const QString& f) { return QFileInfo(f).isFile(); });
  }
  // A DVD source is ready once a disc has been read and a title is selected.
  return dvd_info_ && title_->currentIndex() >= 0;
}

bool NewConversionWizard::CanFinish() const { return SourceReady() && !SavePath().isEmpty() && CurrentProfile(); }

void NewConversionWizard::UpdateButtons() {
  const bool can = CanFinish();
  // "More settings" needs the same conditions as finishing.
  next_->setEnabled(can);
  finish_->setEnabled(can);
  next_->setVisible(pages_->currentIndex() == 0);
  back_->setVisible(pages_->currentIndex() == 1);
  // The filter controls are checked for null, so this also works before BuildFilterPage has
  // created them.
  const bool selected = filter_list_ && filter_list_->currentRow() >= 0;
  if (edit_filter_) edit_filter_->setEnabled(selected);
  if (delete_filter_) delete_filter_->setEnabled(selected);
  // New filters need a filter dialog factory; NewFilter checks the same thing.
  if (new_filter_) new_filter_->setEnabled(CurrentFilterDialogFactory() != nullptr);
}

void NewConversionWizard::UpdatePreview() {
  // Stops the preview when no source is ready, or when the file-tab source failed its check.
  if (!SourceReady() || (source_tabs_->currentIndex() == kFileTab && source_problem_)) {
    preview_->StopVideo();
    return;
  }
  QString url;
  try {
    // Building a DVD stream can throw; the error is shown and the preview stays stopped.
    url = PreviewUrl();
  } catch (const std::exception& e) {
    preview_->StopVideo();
    context_.GetHost().ShowErrorBox(e.what());
    return;
  }
  preview_->OpenVideoFile(url);
}

QString NewConversionWizard::PreviewUrl() {
  // Files play directly from their path.
  if (source_tabs_->currentIndex() == kFileTab) return SourceFile();
  // Each DVD preview replaces the earlier stream registration, so at most one stream is registered
  // at a time.
  if (preview_stream_id_ != 0) UnregisterStream(preview_stream_id_);
  preview_stream_.reset();
  preview_stream_id_ = 0;
  const TDvdTitle& t = dvd_info_->Titles(title_->currentIndex());
  // Angle and chapters come from the lists' text. An empty list gives 0 from toInt, so the max
  // makes it at least 1.
  preview_stream_ = std::make_shared<TDvdStream>(DvdPath().toStdString(), t.Index(), std::max(1, angle_->currentText().toInt()),
                                                 std::max(1, chapter_->currentText().toInt()),
                                                 std::max(1, through_->currentText().toInt()));
  preview_stream_id_ = RegisterStream(preview_stream_);
  return QString::fromStdString(StreamUrl(preview_stream_id_));
}

// The preview shows the same joined filter text that GetConversionSettings puts into the request.
void NewConversionWizard::FiltersChanged() { preview_->SetVideoFilters(QString::fromStdString(JoinFilterTexts(filters_))); }

// Both values are in seconds; an end of 0 means no trim end.
void NewConversionWizard::SetTrimRange(double start, double end) {
  trim_start_ = start;
  trim_end_ = end;
}

// ---- page 2 ----

QWidget* NewConversionWizard::BuildFilterPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Header(tr("高级设置"), page));
  auto* bar = new QToolBar(page);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  QStyle* style = QApplication::style();
  new_filter_ = new QToolButton(bar);
  new_filter_->setText(tr("新建"));
  new_filter_->setToolTip(tr("New Filter"));
  new_filter_->setIcon(QIcon::fromTheme("list-add", style->standardIcon(QStyle::SP_FileDialogNewFolder)));
  new_filter_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  new_filter_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(new_filter_);
  // Each action creates a filter of one kind and runs its dialog through NewFilter.
  menu->addAction(tr("New Standard Filters"), this, [this] { NewFilter(std::make_unique<TVideoStdFilter>()); });
  menu->addAction(tr("New Logo Filter"), this, [this] { NewFilter(std::make_unique<TLogoFilter>()); });
  menu->addAction(tr("New Overlay Text Filter"), this, [this] { NewFilter(std::make_unique<TOverlayTextFilter>()); });
  menu->addAction(tr("New Subtitle Filter"), this, [this] { NewFilter(std::make_unique<TSubtitleFilter>()); });
  new_filter_->setMenu(menu);
  edit_filter_ = new QToolButton(bar);
  edit_filter_->setText(tr("编辑"));
  edit_filter_->setToolTip(tr("Edit Filter"));
  edit_filter_->setIcon(QIcon::fromTheme("document-edit", style->standardIcon(QStyle::SP_FileDialogDetailedView)));
  edit_filter_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  connect(edit_filter_, &QToolButton::clicked, this, &NewConversionWizard::EditFilter);
  delete_filter_ = new QToolButton(bar);
  delete_filter_->setText(tr("删除"));
  delete_filter_->setToolTip(tr("Delete Filter"));
  delete_filter_->setIcon(QIcon::fromTheme("edit-delete", style->standardIcon(QStyle::SP_TrashIcon)));
  delete_filter_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  connect(delete_filter_, &QToolButton::clicked, this, &NewConversionWizard::DeleteFilter);
  bar->addWidget(new_filter_);
  bar->addWidget(edit_filter_);
  bar->addWidget(delete_filter_);
  layout->addWidget(bar);
  filter_list_ = new QListWidget(page);
  connect(filter_list_, &QListWidget::itemDoubleClicked, this, [this] { EditFilter(); });
  connect(filter_list_, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  layout->addWidget(filter_list_, 1);
  return page;
}

void NewConversionWizard::AddFilter(std::unique_ptr<TAVFilter> filter) {
  // The list rows and filters_ stay in step: row i shows filters_[i].
  filter_list_->addItem(QString::fromStdString(filter->GetCaption()));
  filters_.push_back(std::move(filter));
  filter_list_->setCurrentRow(filter_list_->count() - 1);
  FiltersChanged();
}

void NewConversionWizard::NewFilter(std::unique_ptr<TAVFilter> filter) {
  // Without a filter dialog factory nothing happens and the new filter is dropped.
  if (!CurrentFilterDialogFactory()) return;
  // The filter is kept only if its dialog reports acceptance.
  if (filter->Execute()) AddFilter(std::move(filter));
}

void NewConversionWizard::EditFilter() {
  const int row = filter_list_->currentRow();
  if (row < 0 || row >= static_cast<int>(filters_.size()) || !CurrentFilterDialogFactory()) return;
  // The caption is refreshed and the preview updated only when the edit was accepted.
  if (filters_[static_cast<size_t>(row)]->Edit()) {
    filter_list_->item(row)->setText(QString::fromStdString(filters_[static_cast<size_t>(row)]->GetCaption()));
    FiltersChanged();
  }
}

void NewConversionWizard::DeleteFilter() {
  const int row = filter_list_->currentRow();
  if (row < 0 || row >= static_cast<int>(filters_.size())) return;
  delete filter_list_->takeItem(row);
  // The same row is removed from both lists, keeping them in step.
  filters_.erase(filters_.begin() + row);
  FiltersChanged();
  UpdateButtons();
}

// ---- finishing ----

void NewConversionWizard::ApplyProfile() {
  TAVConvertOptions& o = converter_.ConvertOptions();
  o.SetInputFormat("");
  const int threads = context_.Configuration().PerformanceOptions().ThreadCount();
  // A configured count of 0 means one thread per processor.
  o.SetThreadCount(threads == 0 ? context_.GetHost().ProcessorCount() : threads);
  // Automatic: the encoder libraries choose; the profile limits its encoder's threads when it must.
  o.SetEncoderThreadCount(threads == 0 ? TAVConvertOptions::kEncoderChoosesThreads : 0);
  // The profile is applied last, after the options set above.
  if (TAVProfile* profile = CurrentProfile()) profile->ApplyToConverter(converter_);
}

bool NewConversionWizard::Finish() {
  if (!CanFinish()) return false;
  Host& host = context_.GetHost();
  // A trim end of 0 means none. Otherwise the end must come after the start; for example, start 10
  // and end 10 are refused.
  if (trim_end_ > 0 && trim_end_ <= trim_start_) {
    host.ShowErrorBox(tr("剪辑的结束时间必须在开始时间之后。").toStdString());
    return false;
  }
  if (ManyFiles()) {
    // With several files the save path must be a folder, or a path that does not exist yet.
    if (QFileInfo(SavePath()).exists() && !QFileInfo(SavePath()).isDir()) {
      host.ShowErrorBox(tr("保存路径 %1 不是文件夹。").arg(SavePath()).toStdString());
      return false;
    }
    // Targets that would replace existing files (never a source: those get other names anyway).
    replace_existing_ = false;
    QStringList existing;
    const QString extension = QString::fromStdString(CurrentProfile()->Extension());
    for (const QString& source : SourceFiles()) {
      // For example, source "/v/clip.avi", save folder "/out" and "mp4" give "/out/clip.mp4".
      const QString plain =
          QDir(SavePath()).filePath(QFileInfo(ChangeExtension(source, extension)).fileName());
      if (QFileInfo::exists(plain) && !SourceFiles().contains(plain) && !SameFile(plain, source))
        existing << plain;
    }
    if (!existing.isEmpty())
      replace_existing_ =
          host.ConfirmBox(tr("%1 个目标文件已经存在，要替换它们吗？选“否”则另起文件名。")
                              .arg(existing.size())
                              .toStdString());
    preview_->StopVideo();
    accept();
    return true;
  }
  // A single file's save path may not be the source itself.
  if (source_tabs_->currentIndex() == kFileTab && SameFile(SavePath(), SourceFile())) {
    host.ShowErrorBox(tr("保存路径不能是输入文件本身。").toStdString());
    return false;
  }
  if (TAVProfile* profile = CurrentProfile()) {
    QString wanted = QString::fromStdString(profile->Extension());
    // The extension gets a leading dot and is compared without regard to case, so "mp4" matches
    // "/out/a.MP4". A mismatch is kept only if the user confirms it.
    if (!wanted.isEmpty() && !wanted.startsWith('.')) wanted.prepend('.');
    const QString suffix = QFileInfo(SavePath()).suffix();
    if (!wanted.isEmpty() && ("." + suffix).compare(wanted, Qt::CaseInsensitive) != 0 &&
        !host.ConfirmBox(tr("这个输出配置写 %1 文件，保存路径 %2 的扩展名却不是 %1。仍然用这个名字保存吗？")
                             .arg(wanted, SavePath())
                             .toStdString()))
      return false;
  }
  // An existing target is replaced only after confirmation.
  if (QFileInfo::exists(SavePath()) &&
      !host.ConfirmBox(tr("文件 %1 已经存在，要替换它吗？").arg(SavePath()).toStdString()))
    return false;
  preview_->StopVideo();
  accept();
  return true;
}

std::unique_ptr<TConversionSettings> NewConversionWizard::GetConversionSettings() {
  auto settings = std::make_unique<TConversionSettings>();
  // The user's filters apply however the wizard was finished.
  converter_.ConvertOptions().FilterOptions().SetVideoFilters(JoinFilterTexts(filters_));
  ApplyProfile();
  if (source_tabs_->currentIndex() == kDvdTab && dvd_info_ && title_->currentIndex() >= 0) {
    const TDvdTitle& t = dvd_info_->Titles(title_->currentIndex());
    // DVD source: the path, the title's index, and the angle and chapter range from the lists.
    SetDvdSource(*settings, DvdPath().toStdString(), t.Index(), angle_->currentText().toInt(),
                 chapter_->currentText().toInt(), through_->currentText().toInt());
  } else {
    settings->SetSourceFile(SourceFile().toStdString());
    settings->SetSourceType(stFile);
  }
  settings->SetTargetFile(SavePath().toStdString());
  if (TAVProfile* profile = CurrentProfile()) settings->SetProfile(profile->Description());
  settings->SetCategoryId(category_->CategoryId());
  TAVConvertOptions& o = converter_.ConvertOptions();
  // Seconds become microseconds, rounded half to even. For example, start 2 and end 5 give a start
  // of 2000000 and a recording time of 3000000.
  o.SetStartTime(RoundHalfEven(trim_start_ * 1000000.0));
  // No trim end means recording without limit.
  o.SetRecordingTime(trim_end_ > 0 ? RoundHalfEven((trim_end_ - trim_start_) * 1000000.0)
                                   : kNoLimit);
  settings->SetConvertOptions(o);
  return settings;
}

std::vector<std::string> NewConversionWizard::ManyTargets() const {
  TTargetPlan plan;
  // The save path is the folder of all targets; replace_existing_ holds the answer Finish got.
  plan.folder = SavePath().toStdString();
  plan.extension = CurrentProfile() ? CurrentProfile()->Extension() : std::string();
  plan.replace_existing = replace_existing_;
  // Conversions already filed have not necessarily written their targets yet.
  for (const auto& task : context_.Tree().ConvertingNode().Tasks())
    plan.reserved.push_back(task->ListedSettings().TargetFile());
  std::vector<std::string> sources;
  for (const QString& f : SourceFiles()) sources.push_back(f.toStdString());
  // One target per source, in the sources' order; GetConversionSettingsList matches them by index.
  return TargetNames(plan, sources);
}

std::vector<std::unique_ptr<TConversionSettings>> NewConversionWizard::GetConversionSettingsList() {
  std::vector<std::unique_ptr<TConversionSettings>> list;
  // A single source or a DVD gives one request, with the trim range.
  if (!ManyFiles()) {
    list.push_back(GetConversionSettings());
    return list;
  }
  const QStringList sources = SourceFiles();
  const std::vector<std::string> targets = ManyTargets();
  // The same request for each file: no trim range, each file whole.
  SetTrimRange(0, 0);
  // The common request is built once; each file's request copies it and gets its own source and
  // target.
  std::unique_ptr<TConversionSettings> common = GetConversionSettings();
  for (int i = 0; i < sources.size(); ++i) {
    auto settings = std::make_unique<TConversionSettings>();
    settings->Assign(*common);
    settings->SetSourceFile(sources[i].toStdString());
    settings->SetSourceType(stFile);
    settings->SetTargetFile(targets[static_cast<size_t>(i)]);
    list.push_back(std::move(settings));
  }
  return list;
}

std::vector<std::unique_ptr<TConversionSettings>> NewConversionWizard::ExecuteNewConversions(
    const QStringList& files, AppContext& context, QWidget* parent) {
  NewConversionWizard wizard(context, parent);
  if (!files.isEmpty()) wizard.SetSourceFiles(files);
  // Any outcome but acceptance gives an empty list.
  if (wizard.exec() != QDialog::Accepted) return {};
  // Building the requests can throw; the error is shown and no requests are returned.
  try {
    return wizard.GetConversionSettingsList();
  } catch (const std::exception& e) {
    context.GetHost().ShowErrorBox(e.what());
    return {};
  }
}

std::unique_ptr<TConversionSettings> NewConversionWizard::ExecuteNewConversion(const QString& file,
                                                                               AppContext& context, QWidget* parent) {
  NewConversionWizard wizard(context, parent);
  if (!file.isEmpty()) wizard.SetSourceFile(file);
  if (wizard.exec() != QDialog::Accepted) return nullptr;
  // Building the request can throw; the error is shown and nullptr returned.
  try {
    return wizard.GetConversionSettings();
  } catch (const std::exception& e) {
    context.GetHost().ShowErrorBox(e.what());
    return nullptr;
  }
}

}  // namespace tidefin::gui
