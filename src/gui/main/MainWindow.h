#pragma once
// The main window: the category tree (explorer) on the left, the task list of the selected node
// at the top right, the log of the focused task below it; toolbar, menus and the popup menus of
// the tree and the list.
#include <deque>
#include <memory>

#include <QMainWindow>
#include <QStringList>

#include "tasks/ConversionSettings.h"
#include "tasks/TaskNodes.h"

class QAction;
class QListWidget;
class QMenu;
class QTabWidget;
class QTimer;
class QTreeView;

namespace tidefin::gui {

class AppContext;
class ExplorerModel;
class TaskListModel;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(AppContext& context, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Runs the new conversion wizard (on `file` when given) and starts what it returns.
  void StartConversion(const QString& file = {});
  // The same on several files: one wizard on all of them, one task per file.
  void StartConversions(const QStringList& files);
  // Files given on the command line or handed over by a later start: the window comes to the
  // front and the wizard opens on all the files of one hand-over, always from the event loop and
  // only once no other dialog is open. A hand-over that arrives while a wizard is open waits for
  // it to close.
  void OpenHandedFiles(const QStringList& files);
  // The hand-overs whose wizard has not opened yet.
  int WaitingHandOvers() const { return static_cast<int>(handed_.size()); }
  bool WizardOpen() const { return wizard_open_; }

  // The focused task of the list (nullptr when none), and the tasks of the selected rows.
  TAVTask* SelectedTask() const;
  std::vector<TAVTask*> SelectedTasks() const;
  bool AnySelectedRunning() const;
  // Whether a task of the converting node runs or is paused (what closing would stop).
  bool AnyConverting() const;
  // Deletes the selected finished and interrupted tasks and stops the selected running ones,
  // after the delete dialog.
  void DeleteTasks();
  void StopSelected();
  // The category focused in the explorer (nullptr: the converting node or nothing).
  TConvertedNode* CurrentCategory() const;
  void SelectNode(TNodeObject* node);
  void SelectCategory(std::int64_t category_id);
  // Evaluates every action's enable rule now (a timer does it too).
  void UpdateActions();
  // Whether completion alerts are shown (tests switch them off to count them instead).
  void SetAlertsEnabled(bool on) { alerts_enabled_ = on; }
  int AlertCount() const { return alert_count_; }

  QTreeView* Explorer() const { return explorer_; }
  QTreeView* TaskList() const { return list_; }
  QListWidget* LogList() const { return log_; }
  ExplorerModel* ExplorerItems() const { return explorer_model_; }
  TaskListModel* Tasks() const { return list_model_; }
  AppContext& Context() const { return context_; }

  QAction* actNewConversion = nullptr;
  QAction* actStartTask = nullptr;
  QAction* actPauseTask = nullptr;
  QAction* actStopTask = nullptr;
  QAction* actShutdown = nullptr;
  QAction* actOptions = nullptr;
  QAction* actAbout = nullptr;
  QAction* actExit = nullptr;
  QAction* actOpenFolder = nullptr;
  QAction* actNewCategory = nullptr;
  QAction* actDelCategory = nullptr;
  QAction* actCategoryProp = nullptr;
  QAction* actDelTask = nullptr;
  QAction* actOpenSource = nullptr;
  QAction* actOpenConverted = nullptr;
  QAction* actExploreFile = nullptr;
  QAction* actClearLog = nullptr;

 signals:
  // The window closed for good (the application ends).
  void Closed();

 protected:
  // The dialogs the window asks; tests answer them without showing anything.
  // One request per file of the wizard (none when the user cancels).
  virtual std::vector<std::unique_ptr<TConversionSettings>> RunWizard(const QStringList& files);
  virtual bool AskDeleteTasks(bool& delete_source, bool& delete_target);
  virtual bool EditCategory(QString& name, QString& folder, bool is_new);
  virtual void ShowOptions();

  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateViews();
  void ShowLog(TAVTask* task);
  void ShowAlert(const QString& file);
  void NewCategory();
  void DeleteCategory();
  void CategoryProperties();
  void OpenCategoryFolder();
  // Stops every running or paused task of the converting node and waits for them to end.
  void StopAllConversions();
  // Opens the wizard for the oldest waiting hand-over when the window is free.
  void RunHandedFiles();

  AppContext& context_;
  ExplorerModel* explorer_model_ = nullptr;
  TaskListModel* list_model_ = nullptr;
  QTreeView* explorer_ = nullptr;
  QTreeView* list_ = nullptr;
  QTabWidget* info_ = nullptr;
  QListWidget* log_ = nullptr;
  QMenu* category_menu_ = nullptr;
  QMenu* task_menu_ = nullptr;
  QTimer* update_timer_ = nullptr;
  QTimer* handed_timer_ = nullptr;
  std::deque<QStringList> handed_;
  bool wizard_open_ = false;
  bool alerts_enabled_ = true;
  int alert_count_ = 0;
  bool closing_ = false;
};

}  // namespace tidefin::gui
