#pragma once
// The application's settings: output folder and completion alert ("General"), process priority
// and codec threads ("Performance").
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QStackedWidget;
class QTreeWidget;

namespace tidefin {
class TAVConfiguration;
class Host;
}

namespace tidefin::gui {

class FolderEdit;

class OptionsDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxThreadCount = 32;

  explicit OptionsDialog(QWidget* parent = nullptr);

  int ThreadCount() const;
  void SetThreadCount(int value);  // 0..32; others are a programming error
  int ThreadPriority() const;
  void SetThreadPriority(int value);
  QString OutputFolder() const;
  void SetOutputFolder(const QString& value);
  bool ShowAlert() const;
  void SetShowAlert(bool value);

  QComboBox* ThreadCountBox() const { return threads_; }
  // Conversions at once: TAVConfiguration::kAutomaticTasks, kUnlimitedTasks
  // or 1..kMaxConcurrentTasks.
  int ConcurrentTasks() const;
  void SetConcurrentTasks(int value);
  QComboBox* ConcurrentTasksBox() const { return tasks_at_once_; }
  QSlider* PriorityBar() const { return priority_; }
  QTreeWidget* PageTree() const { return pages_tree_; }
  void ShowPage(int page);

  // Shows the dialog with the configuration's values; on OK stores them, saves the
  // configuration (which applies the priority) and tells when the system kept a lower priority
  // than the one chosen. True when confirmed.
  static bool ShowOptionsDialog(TAVConfiguration& configuration, Host& host, QWidget* parent = nullptr);
  // The name of a priority level 0..5, and of the level the process runs at now.
  static QString PriorityName(int level);
  static int PriorityInForce();

 private:
  void UpdateInForce();

  QTreeWidget* pages_tree_;
  QStackedWidget* pages_;
  FolderEdit* folder_;
  QCheckBox* alert_;
  QSlider* priority_;
  QLabel* in_force_;
  QComboBox* threads_;
  QComboBox* tasks_at_once_;
};

}  // namespace tidefin::gui
