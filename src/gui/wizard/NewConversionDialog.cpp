/*
 * A form dialog with a source file, a profile category, a profile and a target file. Editing the
 * source or changing the profile rewrites the target: the source's file name with the profile's
 * extension, placed in the configured output folder. Every change re-checks the Finish button,
 * which needs an existing source file, a non-empty target and a selected profile. On acceptance,
 * GetConversionSettings applies the profile to a temporary converter and copies the converter's
 * options into a TConversionSettings. ExecuteNewConversion wraps the whole run.
 */
#include "wizard/NewConversionDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"
#include "engine/AVConverter.h"
#include "host/Host.h"
#include "profiles/Catalogue.h"
#include "tasks/Configuration.h"

namespace tidefin::gui {

namespace {

// The file-name rule of the platform: everything from the last dot of the name on is replaced,
// a name without a dot gets the extension appended.
QString ChangeExtension(const QString& path, const QString& extension) {
  // Worked examples: "clip.avi" with "mp4" gives "clip.mp4". In "/a.b/movie" the last dot comes
  // before the last slash, so the extension is appended, giving "/a.b/movie.mp4".
  const int slash = path.lastIndexOf('/');
  const int dot = path.lastIndexOf('.');
  // The extension is accepted either with or without its leading dot.
  const QString ext = extension.startsWith('.') ? extension : "." + extension;
  return (dot > slash ? path.left(dot) : path) + ext;
}

QToolButton* BrowseButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText("...");
  return button;
}

}  // namespace

NewConversionDialog::NewConversionDialog(TAVProfileList& profiles, TAVConfiguration& configuration, Host& host,
                                         QWidget* parent)
    : QDialog(parent),
      profiles_(profiles),
      configuration_(configuration),
      host_(host),
      source_(new QLineEdit(this)),
      category_(new QComboBox(this)),
      profile_(new QComboBox(this)),
      target_(new QLineEdit(this)) {
  setWindowTitle(tr("新建转换"));

  auto* source_row = new QHBoxLayout;
  source_row->addWidget(source_, 1);
  QToolButton* browse_source = BrowseButton(this);
  source_row->addWidget(browse_source);
  connect(browse_source, &QToolButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, tr("选择要转换的文件"), QFileInfo(SourceFile()).path());
    if (!file.isEmpty()) SetSourceFile(file);
  });
  connect(source_, &QLineEdit::textChanged, this, [this] {
    UpdateTargetName();
    UpdateFinish();
  });

  // Categories are listed in the profile list's order, under their stored names, which
  // FillProfiles passes back unchanged.
  for (size_t i = 0; i < profiles_.Categories().Count(); ++i)
    category_->addItem(QString::fromStdString(profiles_.Categories()[i]));
  connect(category_, &QComboBox::currentIndexChanged, this, [this] { FillProfiles(); });
  connect(profile_, &QComboBox::currentIndexChanged, this, [this] {
    UpdateTargetName();
    UpdateFinish();
  });
  profile_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  profile_->setMinimumContentsLength(32);

  auto* target_row = new QHBoxLayout;
  target_row->addWidget(target_, 1);
  QToolButton* browse_target = BrowseButton(this);
  target_row->addWidget(browse_target);
  connect(browse_target, &QToolButton::clicked, this, [this] {
    const QString file = QFileDialog::getSaveFileName(this, tr("保存为"), TargetFile());
    if (!file.isEmpty()) SetTargetFile(file);
  });
  // Typing in the target only re-checks Finish. The typed name lasts until the source or the
  // profile changes.
  connect(target_, &QLineEdit::textChanged, this, [this] { UpdateFinish(); });

  auto* form = new QFormLayout;
  form->addRow(tr("源文件"), source_row);
  form->addRow(tr("分类"), category_);
  form->addRow(tr("输出配置"), profile_);
  form->addRow(tr("保存到"), target_row);

  // The finish button comes back through &finish_; UpdateFinish enables and disables it from here
  // on.
  QDialogButtonBox* buttons = DialogButtons(this, tr("完成"), tr("取消"), &finish_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(560);
  // Fills the profile list for the first category and computes the target and the Finish state
  // once.
  FillProfiles();
  UpdateFinish();
}

void NewConversionDialog::FillProfiles() {
  // Blocked so that clearing and refilling do not run the profile handler once per item. Target
  // and Finish are updated once after the fill.
  const QSignalBlocker block(profile_);
  profile_->clear();
  for (TAVProfile* p : ProfilesInCategory(profiles_, category_->currentText().toStdString()))
    profile_->addItem(QString::fromStdString(p->Description()).trimmed(), QVariant::fromValue<void*>(p));
  // -1 when the category has no profiles, so CurrentProfile gives null and Finish stays disabled.
  profile_->setCurrentIndex(profile_->count() > 0 ? 0 : -1);
  UpdateTargetName();
  UpdateFinish();
}

TAVProfile* NewConversionDialog::CurrentProfile() const {
  // With no item selected, currentData is an invalid QVariant, so value<void*> yields nullptr.
  return static_cast<TAVProfile*>(profile_->currentData().value<void*>());
}

bool NewConversionDialog::SelectProfile(const QString& category, const QString& description) {
  TAVProfile* wanted = FindProfile(profiles_, description.toStdString(), category.toStdString());
  if (!wanted) return false;
  // Setting the category refills profile_ through its currentIndexChanged connection before the
  // loop below searches it. MatchFixedString compares without regard to case.
  category_->setCurrentIndex(category_->findText(QString::fromStdString(wanted->Category()), Qt::MatchFixedString));
  for (int i = 0; i < profile_->count(); ++i)
    if (profile_->itemData(i).value<void*>() == wanted) {
      profile_->setCurrentIndex(i);
      return true;
    }
  return false;
}

void NewConversionDialog::SetSourceFile(const QString& file) { source_->setText(file); }
QString NewConversionDialog::SourceFile() const { return source_->text().trimmed(); }
QString NewConversionDialog::TargetFile() const { return target_->text().trimmed(); }
void NewConversionDialog::SetTargetFile(const QString& file) { target_->setText(file); }

QString NewConversionDialog::OutputFolder() const {
  QString folder = QString::fromStdString(configuration_.OutputFolder());
  // An empty or whitespace-only configured folder falls back to DefaultOutputFolder.
  if (folder.trimmed().isEmpty()) folder = QString::fromStdString(DefaultOutputFolder());
  return folder;
}

void NewConversionDialog::UpdateTargetName() {
  TAVProfile* profile = CurrentProfile();
  const QString source = SourceFile();
  // The target is left as typed while there is no profile or the source is not an existing file.
  if (!profile || source.isEmpty() || !QFileInfo(source).isFile()) return;
  const QString name = ChangeExtension(QFileInfo(source).fileName(), QString::fromStdString(profile->Extension()));
  // For example, source "/v/clip.avi", extension "mp4" and output folder "/out" give
  // "/out/clip.mp4".
  target_->setText(QDir(OutputFolder()).filePath(name));
}

void NewConversionDialog::UpdateFinish() {
  finish_->setEnabled(QFileInfo(SourceFile()).isFile() && !TargetFile().isEmpty() && CurrentProfile());
}

std::unique_ptr<TConversionSettings> NewConversionDialog::GetConversionSettings() const {
  auto settings = std::make_unique<TConversionSettings>();
  TAVProfile* profile = CurrentProfile();
  settings->SetSourceFile(SourceFile().toStdString());
  settings->SetSourceType(stFile);
  settings->SetTargetFile(TargetFile().toStdString());
  // Requests from this dialog are always filed under category 0.
  settings->SetCategoryId(0);
  TAVConverter converter(&host_);
  converter.ConvertOptions().SetInputFormat("");
  const int threads = configuration_.PerformanceOptions().ThreadCount();
  // A configured count of 0 means one thread per processor; for example, 0 on an 8-processor host
  // gives 8.
  converter.ConvertOptions().SetThreadCount(threads == 0 ? host_.ProcessorCount() : threads);
  if (profile) {
    // The profile writes its settings into the converter's options before those are copied into
    // the request.
    profile->ApplyToConverter(converter);
    settings->SetProfile(profile->Description());
  }
  settings->SetConvertOptions(converter.ConvertOptions());
  return settings;
}

std::unique_ptr<TConversionSettings> NewConversionDialog::ExecuteNewConversion(const QString& file,
                                                                               TAVProfileList& profiles,
                                                                               TAVConfiguration& configuration,
                                                                               Host& host, QWidget* parent) {
  NewConversionDialog dialog(profiles, configuration, host, parent);
  if (!file.isEmpty()) dialog.SetSourceFile(file);
  // Anything but acceptance returns nullptr without building a request.
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  return dialog.GetConversionSettings();
}

}  // namespace tidefin::gui
