/*
 * A two-page settings dialog: a tree on the left selects a page of the stacked widget, General
 * holds the output folder and alert switch, and Performance holds the priority slider, a label for
 * the priority actually in force and the thread count. ShowOptionsDialog copies the configuration
 * in, runs the dialog, writes the values back and saves on OK, then compares the chosen priority
 * with the process's current nice value.
 */
#include "dialogs/OptionsDialog.h"

#include <sys/resource.h>

#include <cerrno>
#include <algorithm>
#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"
#include "dialogs/FolderEdit.h"
#include "tasks/Configuration.h"
#include "util/Error.h"

namespace tidefin::gui {

OptionsDialog::OptionsDialog(QWidget* parent)
    : QDialog(parent),
      pages_tree_(new QTreeWidget(this)),
      pages_(new QStackedWidget(this)),
      folder_(new FolderEdit(this)),
      alert_(new QCheckBox(this)),
      priority_(new QSlider(Qt::Horizontal, this)),
      in_force_(new QLabel(this)),
      threads_(new QComboBox(this)) {
  setWindowTitle(tr("设置"));

  pages_tree_->setHeaderHidden(true);
  pages_tree_->setRootIsDecorated(false);
  pages_tree_->setFixedWidth(180);
  pages_tree_->addTopLevelItem(new QTreeWidgetItem(QStringList{tr("General")}));
  // The tree item order must match the order the pages are added to pages_, since the selected
  // item's index is used as the page index.
  pages_tree_->addTopLevelItem(new QTreeWidgetItem(QStringList{tr("Performance")}));

  auto* general = new QWidget(pages_);
  auto* general_form = new QFormLayout(general);
  general_form->addRow(tr("输出文件夹"), folder_);
  // The caption stands left of the box.
  general_form->addRow(tr("完成后右下角提示"), alert_);
  pages_->addWidget(general);

  auto* performance = new QWidget(pages_);
  auto* perf = new QGridLayout(performance);
  // Slider positions are priority levels 0..kMaxThreadPriority, named by PriorityName.
  priority_->setRange(0, TPerformanceOptions::kMaxThreadPriority);
  priority_->setValue(TPerformanceOptions::kDefaultThreadPriority);
  priority_->setTickPosition(QSlider::TicksBelow);
  priority_->setTickInterval(1);
  priority_->setPageStep(1);
  // While dragged, the bar shows its position as a tooltip above the handle.
  connect(priority_, &QSlider::sliderMoved, this, [this](int value) {
    const int handle = priority_->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, priority_);
    // This finds the centre of the handle: the offset over the groove length minus one handle
    // length, plus half a handle; for example, width 300, handle 20 and value at maximum give 280
    // + 10 = 290.
    const int x = QStyle::sliderPositionFromValue(priority_->minimum(), priority_->maximum(), value,
                                                  std::max(0, priority_->width() - handle)) +
                  handle / 2;
    QToolTip::showText(priority_->mapToGlobal(QPoint(x, 0)), QString::number(value), priority_);
  });
  connect(priority_, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
  perf->addWidget(new QLabel(tr("线程速度"), performance), 0, 0, 1, 2);
  perf->addWidget(priority_, 1, 0, 1, 2);
  perf->addWidget(new QLabel(tr("低"), performance), 2, 0, Qt::AlignLeft);
  perf->addWidget(new QLabel(tr("高"), performance), 2, 1, Qt::AlignRight);
  perf->addWidget(in_force_, 3, 0, 1, 2);
  perf->addWidget(new QLabel(tr("CPU数"), performance), 4, 0, 1, 2);
  threads_->addItem(tr("Automatic(use all CPU(s))"));
  // Index 0 means automatic and index i means i threads, so ThreadCount can return the index
  // itself.
  for (int i = 1; i <= kMaxThreadCount; ++i) threads_->addItem(QString::number(i));
  threads_->setCurrentIndex(0);
  perf->addWidget(threads_, 5, 0, Qt::AlignLeft);
  perf->setRowStretch(6, 1);
  perf->setColumnStretch(0, 1);
  perf->setColumnStretch(1, 1);
  pages_->addWidget(performance);
  UpdateInForce();

  // This is connected before ShowPage(0), whose item change selects the first page through this
  // handler.
  connect(pages_tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) pages_->setCurrentIndex(pages_tree_->indexOfTopLevelItem(item));
  });

  auto* body = new QHBoxLayout;
  body->addWidget(pages_tree_);
  body->addWidget(pages_, 1);
  QDialogButtonBox* buttons = DialogButtons(this, tr("确定"), tr("关闭"));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(buttons);
  resize(650, 382);
  ShowPage(0);
  pages_tree_->setFocus();
}

void OptionsDialog::ShowPage(int page) { pages_tree_->setCurrentItem(pages_tree_->topLevelItem(page)); }

int OptionsDialog::ThreadCount() const { return threads_->currentIndex(); }

void OptionsDialog::SetThreadCount(int value) {
  // Out-of-range counts are an assertion failure, not clamped; ShowOptionsDialog clamps before
  // calling.
  if (value < 0 || value > kMaxThreadCount) FailAssertion("gui/OptionsDialog", "thread count out of range");
  threads_->setCurrentIndex(value);
}

int OptionsDialog::ThreadPriority() const { return priority_->value(); }
void OptionsDialog::SetThreadPriority(int value) { priority_->setValue(value); }
QString OptionsDialog::OutputFolder() const { return folder_->Text(); }
void OptionsDialog::SetOutputFolder(const QString& value) { folder_->SetText(value); }
bool OptionsDialog::ShowAlert() const { return alert_->isChecked(); }
void OptionsDialog::SetShowAlert(bool value) { alert_->setChecked(value); }

QString OptionsDialog::PriorityName(int level) {
  switch (level) {
    case 0: return tr("最低");
    case 1: return tr("低于正常");
    case 2: return tr("正常");
    case 3: return tr("高于正常");
    case 4: return tr("高");
    case 5: return tr("实时");
    // Levels above 5 show as plain numbers.
    default: return QString::number(level);
  }
}

int OptionsDialog::PriorityInForce() {
  // getpriority can return -1 as a valid nice value, so errors are told apart by clearing errno
  // first; on error the default level is reported.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return TPerformanceOptions::kDefaultThreadPriority;
  // The highest level whose nice value the process has reached.
  int level = 0;
  // This keeps the last i for which the current nice value is at or below NiceForPriority(i).
  for (int i = 0; i <= TPerformanceOptions::kMaxThreadPriority; ++i)
    if (nice <= NiceForPriority(i)) level = i;
  return level;
}

void OptionsDialog::UpdateInForce() {
  // The label shows the process's priority when the dialog opens; in this file it is not refreshed
  // as the slider moves.
  in_force_->setText(tr("现在生效的优先级: %1").arg(PriorityName(PriorityInForce())));
}

bool OptionsDialog::ShowOptionsDialog(TAVConfiguration& configuration, Host& host, QWidget* parent) {
  OptionsDialog dialog(parent);
  TPerformanceOptions& perf = configuration.PerformanceOptions();
  // The count is clamped so a stored value outside 0..kMaxThreadCount does not trip the assertion
  // in SetThreadCount.
  dialog.SetThreadCount(std::clamp(perf.ThreadCount(), 0, kMaxThreadCount));
  dialog.SetThreadPriority(perf.ThreadPrority());
  dialog.SetOutputFolder(QString::fromStdString(configuration.OutputFolder()));
  dialog.SetShowAlert(configuration.ShowAlert());
  if (dialog.exec() != QDialog::Accepted) return false;
  perf.SetThreadCount(dialog.ThreadCount());
  perf.SetThreadPrority(dialog.ThreadPriority());
  configuration.SetOutputFolder(dialog.OutputFolder().toStdString());
  configuration.SetShowAlert(dialog.ShowAlert());
  // A failed save is reported, but the dialog still returns true with the new values left in
  // configuration.
  try {
    configuration.Save();
  } catch (const std::exception& e) {
    host.ShowErrorBox(e.what());
  }
  // Raising the priority needs a privilege most desktop users lack: say what is in force.
  const int in_force = PriorityInForce();
  // Only a level in force below the chosen one triggers the notice; a higher one stays silent.
  if (in_force < dialog.ThreadPriority())
    host.ShowInfoBox(tr("系统不允许把优先级提高到“%1”，现在生效的优先级是“%2”。")
                         .arg(PriorityName(dialog.ThreadPriority()), PriorityName(in_force))
                         .toStdString());
  return true;
}

}  // namespace tidefin::gui
