/*
 * Main window of the converter. On the left is an explorer of categories (ExplorerModel); on the
 * right, the task list (TaskListModel with ProgressDelegate) sits above a log tab, with menus and
 * a toolbar built from shared actions. The task tree in AppContext is the shared state: choosing
 * an explorer node selects it in the tree through the list model's AddRowsTogether, and choosing a
 * list row sets the tree's current task. A 250 ms timer refreshes which actions are enabled. Files
 * handed in or dropped are queued in handed_ and started by a single-shot timer, so only one
 * wizard is open at a time.
 */
#include "main/MainWindow.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include "app/AppContext.h"
#include "dialogs/CategoryDialog.h"
#include "engine/PartialOutput.h"
#include "dialogs/DeleteDialog.h"
#include "dialogs/DesktopAlert.h"
#include "dialogs/OptionsDialog.h"
#include "main/AboutBox.h"
#include "main/ExplorerModel.h"
#include "main/ProgressDelegate.h"
#include "main/TaskListModel.h"
#include "wizard/NewConversionWizard.h"

namespace tidefin::gui {

namespace {

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(name, QApplication::style()->standardIcon(fallback));
}

// How often a waiting hand-over looks again while another dialog is open.
constexpr int kBusyPollMs = 300;

bool IsActive(const TAVTask* task) { return task && task->IsActive(); }

// The local files a drag carries.
QStringList DraggedFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

}  // namespace

MainWindow::MainWindow(AppContext& context, QWidget* parent) : QMainWindow(parent), context_(context) {
  setWindowTitle(tr("Tidefin免费视频格式转换器"));
  setWindowIcon(QIcon(":/icons/tidefin.svg"));
  // Actions come first: CreateViews puts actClearLog on the log list, and CreateMenus places all
  // of them.
  CreateActions();
  CreateViews();
  CreateMenus();
  resize(1100, 640);

  TTaskTree& tree = context_.Tree();
  // The tree reports task changes to the list model; this must be in place before SelectNode fills
  // the list.
  tree.SetViews(list_model_);
  // The converting node first: its first display loads the interrupted tasks.
  SelectNode(&tree.ConvertingNode());
  // What runs killed with the program left beside their targets goes, away from the main thread
  // (a folder may be slow to list).
  QThreadPool::globalInstance()->start(
      [targets = tree.ConvertingNode().InterruptedTargets()] { PartialOutput::RemoveLeftovers(targets); });
  // The checkmark starts from the stored configuration.
  actShutdown->setChecked(context_.Configuration().ShutdownWhenDone());

  update_timer_ = new QTimer(this);
  update_timer_->setInterval(250);
  connect(update_timer_, &QTimer::timeout, this, &MainWindow::UpdateActions);
  update_timer_->start();
  // Runs once now, so the actions are right before the first timer tick.
  UpdateActions();

  handed_timer_ = new QTimer(this);
  // Single-shot: each start schedules exactly one RunHandedFiles.
  handed_timer_->setSingleShot(true);
  connect(handed_timer_, &QTimer::timeout, this, &MainWindow::RunHandedFiles);
}

MainWindow::~MainWindow() {
  // Detaches only if the tree still reports to this window's list model, which as a child is
  // destroyed after this body.
  if (context_.Tree().Views() == list_model_) context_.Tree().SetViews(nullptr);
}

// ---- building ----

void MainWindow::CreateActions() {
  actNewConversion = new QAction(ThemeIcon("document-new", QStyle::SP_FileIcon), tr("添加任务"), this);
  actNewConversion->setToolTip(tr("开始转换文件的第一步"));
  actNewConversion->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  // With no file, the wizard opens empty.
  connect(actNewConversion, &QAction::triggered, this, [this] { StartConversion(); });

  actStartTask = new QAction(ThemeIcon("media-playback-start", QStyle::SP_MediaPlay), tr("开始转换"), this);
  actStartTask->setIconText(tr("继续转换"));
  actStartTask->setToolTip(tr("开始转换"));
  connect(actStartTask, &QAction::triggered, this, [this] {
    TAVTask* task = SelectedTask();
    if (!task) return;
    try {
      // A paused task is resumed; an errored or waiting one, the other states that enable this
      // action, is started.
      if (task->Status() == stPaused)
        task->Resume();
      else
        task->Start();
    } catch (const std::exception& e) {
      context_.GetHost().ShowErrorBox(e.what());
    }
    UpdateActions();
  });

  actPauseTask = new QAction(ThemeIcon("media-playback-pause", QStyle::SP_MediaPause), tr("暂停"), this);
  connect(actPauseTask, &QAction::triggered, this, [this] {
    if (TAVTask* task = SelectedTask()) task->Pause();
    UpdateActions();
  });

  actStopTask = new QAction(ThemeIcon("media-playback-stop", QStyle::SP_MediaStop), tr("停止"), this);
  connect(actStopTask, &QAction::triggered, this, [this] {
    StopSelected();
    UpdateActions();
  });

  actShutdown = new QAction(tr("完成后关机"), this);
  actShutdown->setCheckable(true);
  connect(actShutdown, &QAction::triggered, this, [this] {
    TAVConfiguration& c = context_.Configuration();
    // The toggle is driven by the configuration and the checkmark is re-synced from it, so the
    // check shows the stored value, not just Qt's own toggle.
    c.SetShutdownWhenDone(!c.ShutdownWhenDone());
    actShutdown->setChecked(c.ShutdownWhenDone());
  });

  actOptions = new QAction(ThemeIcon("preferences-system", QStyle::SP_FileDialogDetailedView), tr("详细设置"), this);
  connect(actOptions, &QAction::triggered, this, [this] { ShowOptions(); });

  actAbout = new QAction(ThemeIcon("help-about", QStyle::SP_MessageBoxInformation), tr("关于Tidefin..."), this);
  connect(actAbout, &QAction::triggered, this, [this] {
    AboutBox box(this);
    box.setWindowIcon(windowIcon());
    box.exec();
  });

  actExit = new QAction(ThemeIcon("application-exit", QStyle::SP_DialogCloseButton), tr("退出"), this);
  actExit->setShortcut(QKeySequence::Quit);
  connect(actExit, &QAction::triggered, this, &QWidget::close);

  actOpenFolder = new QAction(ThemeIcon("folder-open", QStyle::SP_DirOpenIcon), tr("打开文件夹"), this);
  connect(actOpenFolder, &QAction::triggered, this, &MainWindow::OpenCategoryFolder);
  actNewCategory = new QAction(ThemeIcon("folder-new", QStyle::SP_FileDialogNewFolder), tr("新建分类"), this);
  connect(actNewCategory, &QAction::triggered, this, &MainWindow::NewCategory);
  actDelCategory = new QAction(ThemeIcon("edit-delete", QStyle::SP_TrashIcon), tr("删除"), this);
  connect(actDelCategory, &QAction::triggered, this, &MainWindow::DeleteCategory);
  actCategoryProp = new QAction(ThemeIcon("document-properties", QStyle::SP_FileDialogInfoView), tr("属性"), this);
  connect(actCategoryProp, &QAction::triggered, this, &MainWindow::CategoryProperties);

  actDelTask = new QAction(ThemeIcon("edit-delete", QStyle::SP_TrashIcon), tr("删除任务(&D)"), this);
  connect(actDelTask, &QAction::triggered, this, &MainWindow::DeleteTasks);
  actOpenSource = new QAction(tr("打开原文件"), this);
  connect(actOpenSource, &QAction::triggered, this, [this] {
    if (TAVTask* t = SelectedTask())
      context_.GetHost().OpenDocument(t->ListedSettings().SourceFile());
  });
  actOpenConverted = new QAction(tr("打开已经转换完成的文件"), this);
  connect(actOpenConverted, &QAction::triggered, this, [this] {
    if (TAVTask* t = SelectedTask())
      context_.GetHost().OpenDocument(t->ListedSettings().TargetFile());
  });
  actExploreFile = new QAction(tr("打开已完成文件夹"), this);
  connect(actExploreFile, &QAction::triggered, this, [this] {
    if (TAVTask* t = SelectedTask())
      context_.GetHost().ShowInFolder(t->ListedSettings().TargetFile());
  });
  actClearLog = new QAction(tr("清除LOG记录"), this);
  connect(actClearLog, &QAction::triggered, this, [this] {
    // Clears the log of the tree's current task, which is the one shown in the log tab.
    if (TAVTask* t = context_.Tree().CurrentTask()) t->ClearLog();
    UpdateActions();
  });
}

void MainWindow::CreateMenus() {
  QMenu* file = menuBar()->addMenu(tr("文件(&F)"));
  file->addAction(actNewConversion);
  file->addSeparator();
  file->addAction(actStartTask);
  file->addAction(actPauseTask);
  file->addAction(actStopTask);
  file->addSeparator();
  file->addAction(actExit);
  QMenu* settings = menuBar()->addMenu(tr("设置(&S)"));
  settings->addAction(actShutdown);
  settings->addSeparator();
  settings->addAction(actOptions);
  QMenu* help = menuBar()->addMenu(tr("帮助(&H)"));
  help->addAction(actAbout);

  QToolBar* toolbar = addToolBar(tr("工具栏"));
  toolbar->setObjectName("MainToolBar");
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar->setIconSize(QSize(32, 32));
  toolbar->addAction(actNewConversion);
  toolbar->addAction(actStartTask);
  toolbar->addAction(actPauseTask);
  toolbar->addAction(actStopTask);

  category_menu_ = new QMenu(this);
  category_menu_->addAction(actOpenFolder);
  category_menu_->addSeparator();
  category_menu_->addAction(actNewCategory);
  category_menu_->addAction(actDelCategory);
  category_menu_->addSeparator();
  category_menu_->addAction(actCategoryProp);

  task_menu_ = new QMenu(this);
  task_menu_->addAction(actDelTask);
  task_menu_->addSeparator();
  task_menu_->addAction(actOpenSource);
  task_menu_->addAction(actOpenConverted);
  task_menu_->addAction(actExploreFile);
}

void MainWindow::CreateViews() {
  TTaskTree& tree = context_.Tree();
  explorer_model_ = new ExplorerModel(tree, this);
  list_model_ = new TaskListModel(this);

  explorer_ = new QTreeView(this);
  explorer_->setModel(explorer_model_);
  explorer_->setHeaderHidden(true);
  explorer_->setContextMenuPolicy(Qt::CustomContextMenu);
  explorer_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  explorer_->expandAll();
  connect(explorer_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = explorer_->indexAt(pos);
    if (!index.isValid()) return;
    explorer_->setCurrentIndex(index);
    // Only category nodes get the menu; right-clicking the converting node just makes it current.
    if (dynamic_cast<TConvertedNode*>(ExplorerModel::NodeOf(index))) {
      // Refreshed first, so the menu's enabled states match the node just clicked.
      UpdateActions();
      category_menu_->popup(explorer_->viewport()->mapToGlobal(pos));
    }
  });
  connect(explorer_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            TNodeObject* node = ExplorerModel::NodeOf(current);
            // Skipped when the tree already has this node selected, as after SelectNode, so the
            // list is not refilled twice.
            if (node && node != context_.Tree().SelectedNode()) {
              // The log belonged to a task of the previous list.
              ShowLog(nullptr);
              list_model_->AddRowsTogether([&] { context_.Tree().SelectNode(node); });
            }
            UpdateActions();
          });
  // The explorer's tree changes when categories come and go: keep new ones visible.
  connect(explorer_model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent) { explorer_->expand(parent); });

  list_ = new QTreeView(this);
  list_->setModel(list_model_);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setItemDelegate(new ProgressDelegate(list_));
  list_->setAcceptDrops(true);
  // The viewport receives the drag events and the list receives the keys; eventFilter handles
  // each.
  list_->viewport()->setAcceptDrops(true);
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  list_->header()->setStretchLastSection(false);
  // Fitting a column measures a page of rows at most, not every row a long history has fetched.
  list_->header()->setResizeContentsPrecision(static_cast<int>(TConvertedNode::kListPage));
  // Columns as wide as the list's texts need, never narrower than their standard widths.
  auto fit_columns = [this] {
    // The standard widths are in units of a sixth of a Latin letter's mean width. The font's own
    // average counts its CJK glyphs too, which would make every column twice as wide in Chinese.
    const int scale = std::max(1, list_->fontMetrics().horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz")) / 26);
    for (int c = 0; c < list_model_->columnCount(); ++c) {
      const int standard = list_model_->ColumnWidth(c) * scale / 6;
      list_->resizeColumnToContents(c);
      // The fitted content width plus 8 px of margin, unless the standard width is larger.
      list_->setColumnWidth(c, std::max(standard, list_->columnWidth(c) + 8));
    }
  };
  // Once per batch: a category's list arrives one row at a time.
  auto* fit_timer = new QTimer(this);
  fit_timer->setSingleShot(true);
  connect(fit_timer, &QTimer::timeout, this, fit_columns);
  // A zero-interval single-shot timer restarted by every reset or insertion fires once, after the
  // burst of rows.
  connect(list_model_, &QAbstractItemModel::modelReset, fit_timer, qOverload<>(&QTimer::start));
  connect(list_model_, &QAbstractItemModel::rowsInserted, fit_timer, qOverload<>(&QTimer::start));
  connect(list_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
    // Refreshed first, so the task menu reflects the current selection.
    UpdateActions();
    task_menu_->popup(list_->viewport()->mapToGlobal(pos));
  });
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    TAVTask* task = list_model_->TaskAt(current.row());
    context_.Tree().SelectTask(task);
    // A row without a task leaves nothing to show in the log.
    if (!task) ShowLog(nullptr);
    UpdateActions();
  });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::UpdateActions);
  connect(list_model_, &TaskListModel::TasksChanged, this, &MainWindow::UpdateActions);
  connect(list_model_, &TaskListModel::LogOfTaskChanged, this, [this](TAVTask* task) {
    // Only the log of the tree's current task is on screen, so changes to other tasks are ignored.
    if (task == context_.Tree().CurrentTask()) ShowLog(task);
  });
  connect(list_model_, &TaskListModel::AlertRequested, this, &MainWindow::ShowAlert);

  info_ = new QTabWidget(this);
  log_ = new QListWidget(info_);
  // Right-clicking the log offers its own actions, here only actClearLog.
  log_->setContextMenuPolicy(Qt::ActionsContextMenu);
  log_->addAction(actClearLog);
  log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  info_->addTab(log_, tr("Logs"));

  auto* right = new QSplitter(Qt::Vertical, this);
  right->addWidget(list_);
  right->addWidget(info_);
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 2);
  right->setChildrenCollapsible(false);
  auto* main = new QSplitter(Qt::Horizontal, this);
  main->addWidget(explorer_);
  main->addWidget(right);
  main->setStretchFactor(0, 0);
  main->setStretchFactor(1, 1);
  // 210 + 890 matches the window's initial width of 1100.
  main->setSizes({210, 890});
  main->setChildrenCollapsible(false);
  setCentralWidget(main);
}

// ---- selection ----

void MainWindow::SelectNode(TNodeObject* node) {
  const QModelIndex index = explorer_model_->IndexOf(node);
  // Nodes the explorer cannot find are ignored.
  if (!index.isValid()) return;
  // Ancestors are expanded so the new current item is visible.
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) explorer_->expand(p);
  explorer_->scrollTo(index);
  // Setting the current index fires the explorer's currentChanged handler, which may already
  // select the node in the tree.
  explorer_->setCurrentIndex(index);
  // The converting node may be current already without its list on screen (at start).
  if (context_.Tree().SelectedNode() != node)
    list_model_->AddRowsTogether([&] { context_.Tree().SelectNode(node); });
}

void MainWindow::SelectCategory(std::int64_t category_id) { SelectNode(context_.Tree().FindCategory(category_id)); }

TConvertedNode* MainWindow::CurrentCategory() const {
  return dynamic_cast<TConvertedNode*>(ExplorerModel::NodeOf(explorer_->currentIndex()));
}

TAVTask* MainWindow::SelectedTask() const {
  const QModelIndex current = list_->currentIndex();
  // A row that is current but deselected, for instance by Ctrl-click, gives no task.
  if (!current.isValid() || !list_->selectionModel()->isRowSelected(current.row(), {})) return nullptr;
  return list_model_->TaskAt(current.row());
}

std::vector<TAVTask*> MainWindow::SelectedTasks() const {
  std::vector<int> rows;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // selectedRows follows the order of selection; sorting restores list order, which the reverse
  // loops rely on.
  std::sort(rows.begin(), rows.end());
  std::vector<TAVTask*> tasks;
  for (int row : rows)
    if (TAVTask* t = list_model_->TaskAt(row)) tasks.push_back(t);
  return tasks;
}

bool MainWindow::AnySelectedRunning() const {
  const std::vector<TAVTask*> tasks = SelectedTasks();
  return std::any_of(tasks.begin(), tasks.end(), IsActive);
}

bool MainWindow::AnyConverting() const {
  const auto& tasks = context_.Tree().ConvertingNode().Tasks();
  return std::any_of(tasks.begin(), tasks.end(), [](const auto& t) { return IsActive(t.get()); });
}

void MainWindow::UpdateActions() {
  TAVTask* task = SelectedTask();
  const std::vector<TAVTask*> selected = SelectedTasks();
  actStartTask->setEnabled(task && (task->Status() == stPaused || task->Status() == stError ||
                                    task->Status() == stWaiting));
  actPauseTask->setEnabled(task && task->Status() == stRunning);
  // Stop is enabled if any selected task is active, not just the current one.
  actStopTask->setEnabled(std::any_of(selected.begin(), selected.end(), IsActive));
  TConvertedNode* category = CurrentCategory();
  actOpenFolder->setEnabled(category);
  actNewCategory->setEnabled(category);
  actCategoryProp->setEnabled(category);
  // The root category can be edited but not deleted.
  actDelCategory->setEnabled(category && !category->IsRoot());
  actDelTask->setEnabled(!selected.empty());
  // The open actions need exactly one selected row, which is also the current one.
  const bool one = selected.size() == 1 && task;
  actOpenSource->setEnabled(one && task->CanOpenSource());
  actOpenConverted->setEnabled(one && task->ConvertedIsValid());
  actExploreFile->setEnabled(one && task->ConvertedIsValid());
  // Needs both lines to clear and a current task to clear them from.
  actClearLog->setEnabled(log_->count() > 0 && context_.Tree().CurrentTask());
}

void MainWindow::ShowLog(TAVTask* task) {
  // The log is rebuilt from the task's whole log on each call and scrolled to its newest line.
  log_->clear();
  if (task) {
    const TStringList& lines = task->Log();
    for (size_t i = 0; i < lines.Count(); ++i) log_->addItem(QString::fromStdString(lines[i]));
    log_->scrollToBottom();
  }
  actClearLog->setEnabled(log_->count() > 0 && task);
}

// ---- tasks ----

std::vector<std::unique_ptr<TConversionSettings>> MainWindow::RunWizard(const QStringList& files) {
  return NewConversionWizard::ExecuteNewConversions(files, context_, this);
}

void MainWindow::StartConversion(const QString& file) {
  StartConversions(file.isEmpty() ? QStringList() : QStringList{file});
}

void MainWindow::StartConversions(const QStringList& files) {
  if (wizard_open_) {
    // One wizard at a time: this one waits for the open one to close.
    handed_.push_back(files);
    return;
  }
  std::vector<std::unique_ptr<TConversionSettings>> requests;
  {
    wizard_open_ = true;
    // The guard clears wizard_open_ even if RunWizard throws.
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{wizard_open_};
    requests = RunWizard(files);
  }
  // Hand-overs that came while the wizard was open are next.
  if (!handed_.empty() && !closing_) handed_timer_->start(0);
  // Requests made while the window was closing are dropped.
  if (requests.empty() || closing_) return;
  // The new tasks show in the converting node's list; the first of them is selected.
  SelectNode(&context_.Tree().ConvertingNode());
  TConvertingTask* first = nullptr;
  for (const auto& settings : requests) {
    // A failing request is reported and the remaining ones are still created.
    try {
      TConvertingTask& task = context_.Tree().ConvertingNode().NewConversion(*settings);
      if (!first) first = &task;
    } catch (const std::exception& e) {
      context_.GetHost().ShowErrorBox(e.what());
    }
  }
  // RowOf gives -1 when the task is not in the shown list; then nothing is selected.
  const int row = first ? list_model_->RowOf(first) : -1;
  if (row >= 0) list_->setCurrentIndex(list_model_->index(row, 0));
  UpdateActions();
}

void MainWindow::OpenHandedFiles(const QStringList& files) {
  if (closing_) return;
  // An open modal dialog is brought forward instead of the window, since the window cannot take
  // input.
  QWidget* front = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
  if (front == this && isMinimized()) showNormal();
  front->raise();
  front->activateWindow();
  // An empty hand-over only raises the window.
  if (files.isEmpty()) return;
  handed_.push_back(files);
  // Never from inside the caller (a socket's signal, say): the wizard runs an event loop of its
  // own, and whatever called may be gone when that loop returns.
  if (!handed_timer_->isActive()) handed_timer_->start(0);
}

void MainWindow::RunHandedFiles() {
  if (closing_) {
    handed_.clear();
    return;
  }
  // The open wizard starts the timer again when it closes.
  if (handed_.empty() || wizard_open_) return;
  // Another modal dialog is open: look again every kBusyPollMs.
  if (QApplication::activeModalWidget()) {
    handed_timer_->start(kBusyPollMs);
    return;
  }
  // Hand-overs run in the order they arrived.
  const QStringList files = handed_.front();
  handed_.pop_front();
  // All the files of one hand-over go to one wizard.
  StartConversions(files);
  if (!handed_.empty() && !closing_) handed_timer_->start(0);
}

void MainWindow::StopSelected() {
  std::vector<TAVTask*> tasks = SelectedTasks();
  // Stops from the bottom row up; tasks that are not active are left alone.
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
    if (IsActive(*it)) (*it)->Stop();
}

bool MainWindow::AskDeleteTasks(bool& delete_source, bool& delete_target) {
  return DeleteDialog::AskDeleteTasks(delete_source, delete_target, this);
}

void MainWindow::DeleteTasks() {
  if (SelectedTasks().empty()) return;
  bool delete_source = false;
  // The dialog starts with the source kept and the converted file deleted.
  bool delete_target = true;
  if (!AskDeleteTasks(delete_source, delete_target)) return;
  // The selection as it is after the dialog (tasks may have completed meanwhile).
  std::vector<TAVTask*> tasks = SelectedTasks();
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
    TAVTask* task = *it;
    try {
      // An active task is only stopped in this pass, not deleted.
      if (IsActive(task))
        task->Stop();
      else
        task->Delete(delete_source, delete_target);
    } catch (const std::exception& e) {
      context_.GetHost().ShowErrorBox(e.what());
    }
  }
  UpdateActions();
}

void MainWindow::ShowAlert(const QString& file) {
  // Alerts are counted even when they are not shown.
  ++alert_count_;
  if (alerts_enabled_) DesktopAlert::ShowAlert(file, context_.GetHost());
}

// ---- categories ----

bool MainWindow::EditCategory(QString& name, QString& folder, bool is_new) {
  return CategoryDialog::EditCategory(name, folder, is_new, this);
}

void MainWindow::NewCategory() {
  TConvertedNode* parent = CurrentCategory();
  if (!parent) return;
  QString name;
  QString folder;
  if (!EditCategory(name, folder, true)) return;
  try {
    TConvertedNode& node = explorer_model_->NewCategory(parent, name.toStdString(), folder.toStdString());
    // Creates the folder and any missing parents once the category exists.
    QDir().mkpath(folder);
    // The parent is expanded and scrolled to, so the new child is in view.
    explorer_->expand(explorer_model_->IndexOf(parent));
    explorer_->scrollTo(explorer_model_->IndexOf(&node));
  } catch (const std::exception& e) {
    context_.GetHost().ShowErrorBox(e.what());
  }
}

void MainWindow::CategoryProperties() {
  TConvertedNode* node = CurrentCategory();
  if (!node) return;
  // The dialog opens with the category's current name and folder.
  QString name = QString::fromStdString(node->Category());
  QString folder = QString::fromStdString(node->Folder());
  if (!EditCategory(name, folder, false)) return;
  try {
    explorer_model_->UpdateCategory(*node, name.toStdString(), folder.toStdString());
    QDir().mkpath(folder);
  } catch (const std::exception& e) {
    context_.GetHost().ShowErrorBox(e.what());
  }
}

void MainWindow::DeleteCategory() {
  TConvertedNode* node = CurrentCategory();
  if (!node || node->IsRoot()) return;
  // The root is excluded and the user must confirm before anything changes.
  if (!context_.GetHost().ConfirmBox(tr("Do you want to delete the selected category?").toStdString())) return;
  TNodeObject* parent = node->Parent();
  try {
    // Selecting the parent first moves the explorer and the list off the node being removed.
    if (parent) SelectNode(parent);
    explorer_model_->DeleteCategory(*node);
  } catch (const std::exception& e) {
    context_.GetHost().ShowErrorBox(e.what());
  }
  UpdateActions();
}

void MainWindow::OpenCategoryFolder() {
  TConvertedNode* node = CurrentCategory();
  // A category without a folder has nothing to open; otherwise the folder is created if missing
  // before it is shown.
  if (!node || node->Folder().empty()) return;
  QDir().mkpath(QString::fromStdString(node->Folder()));
  context_.GetHost().ShowInFolder(node->Folder());
}

void MainWindow::ShowOptions() {
  // A higher limit on conversions at once lets waiting tasks start now.
  if (OptionsDialog::ShowOptionsDialog(context_.Configuration(), context_.GetHost(), this))
    context_.Tree().ConvertingNode().StartWaiting();
}

// ---- closing, keys, drops ----

void MainWindow::StopAllConversions() {
  std::vector<TAVTask*> active;
  for (const auto& t : context_.Tree().ConvertingNode().Tasks())
    if (IsActive(t.get())) active.push_back(t.get());
  // Stops the tasks last to first, as in StopSelected.
  for (auto it = active.rbegin(); it != active.rend(); ++it) (*it)->Stop();
  // Each stopped run finishes its file and is filed with it; wait for that (bounded).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // RunUntil is given a predicate that turns true once no converter is running or 20 seconds have
  // passed.
  context_.GetHost().RunUntil([&] {
    if (std::chrono::steady_clock::now() > deadline) return true;
    const auto& tasks = context_.Tree().ConvertingNode().Tasks();
    return std::none_of(tasks.begin(), tasks.end(), [](const auto& t) { return t->Converter().Running(); });
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A second close, after this one has run, is accepted at once.
  if (closing_) {
    event->accept();
    return;
  }
  // Every conversion of the converting node counts, whichever list is on screen.
  if (AnyConverting()) {
    if (!context_.GetHost().ConfirmBox(tr("正在转换，确定退出?").toStdString())) {
      event->ignore();
      return;
    }
    // Set before the wait, so hand-overs arriving meanwhile are refused or dropped.
    closing_ = true;
    StopAllConversions();
  }
  closing_ = true;
  // Hand-overs still waiting are dropped with the window.
  handed_.clear();
  handed_timer_->stop();
  event->accept();
  // Emitted only after the close is accepted.
  emit Closed();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only a bare Delete key, and only with tasks selected; otherwise the key goes to the list.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && !SelectedTasks().empty()) {
      DeleteTasks();
      return true;
    }
  }
  if (watched == list_->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // The dropped files open the wizard.
        if (!DraggedFiles(drag->mimeData()).isEmpty()) {
          // The files are linked as wizard input, never moved or copied by the drop.
          drag->setDropAction(Qt::LinkAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        // Consumed, so the view's own drag handling does not run.
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = DraggedFiles(drop->mimeData());
        if (files.isEmpty()) {
          drop->ignore();
          return true;
        }
        // The drop is accepted before the files are queued.
        drop->acceptProposedAction();
        // The wizard runs after the drop has ended, so that the dragging program is released.
        OpenHandedFiles(files);
        return true;
      }
      default: break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace tidefin::gui
