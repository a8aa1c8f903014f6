/*
 * Builds a combo box whose flat list of entries mirrors a tree model of the task tree's
 * categories, and replaces the combo box's own popup with a QTreeView over that model. Each combo
 * row holds its entry's id and folder. Each tree item holds the combo row it stands for
 * (kRowRole), so showPopup can find the current row in the tree and Choose can map a clicked tree
 * item back to setCurrentIndex. Both lists are filled once, in the same depth-first order, which
 * is why the arrow keys on the closed box step in tree order.
 */
#include "wizard/CategoryPicker.h"

#include <algorithm>
#include <vector>

#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include "app/Translations.h"
#include "tasks/TaskNodes.h"

namespace tidefin::gui {

namespace {
constexpr int kIdRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
constexpr int kRowRole = Qt::UserRole + 2;  // in the tree: the entry's row in the combo box
constexpr int kMostVisibleRows = 15;
}  // namespace

CategoryPicker::CategoryPicker(TTaskTree& tree, const QString& default_folder, QWidget* parent)
    : QComboBox(parent), default_folder_(default_folder), tree_model_(new QStandardItemModel(this)) {
  // Each entry gets a combo row and a tree item at the same time. The returned item becomes the
  // parent under which the node's children are added.
  const auto add = [this](const QString& name, std::int64_t id, const QString& folder, QStandardItem* under) {
    const int row = count();
    addItem(name);
    setItemData(row, QVariant::fromValue<qint64>(id), kIdRole);
    setItemData(row, folder, kFolderRole);
    setItemData(row, folder, Qt::ToolTipRole);
    auto* item = new QStandardItem(name);  // owned by the model
    item->setEditable(false);
    item->setData(row, kRowRole);
    item->setToolTip(folder);
    // Rows as tall as a combo box's own list rows, not a tree's dense ones.
    item->setData(QSize(0, fontMetrics().height() + 8), Qt::SizeHintRole);
    under->appendRow(item);
    return item;
  };
  // Row 0 is the entry without a category: id 0, with the default folder as its folder and
  // tooltip.
  add(tr("(输出文件夹)"), 0, default_folder, tree_model_->invisibleRootItem());

  // Depth first, each category under its parent; a node's own entry is the parent of its children.
  struct Entry {
    const TNodeObject* node;
    QStandardItem* under;
  };
  std::vector<Entry> pending;
  // Pushed in reverse so that popping from the back visits the top categories in their own order.
  // For example, tops A, B, C are pushed as C, B, A, and A is popped first.
  for (auto it = tree.TopCategories().rbegin(); it != tree.TopCategories().rend(); ++it)
    pending.push_back({it->get(), tree_model_->invisibleRootItem()});
  while (!pending.empty()) {
    const Entry e = pending.back();
    pending.pop_back();
    QStandardItem* under = e.under;
    // Only converted nodes become entries. Any other node passes its own parent item on, so its
    // children appear one level higher.
    if (const auto* c = dynamic_cast<const TConvertedNode*>(e.node))
      under = add(CategoryName(c->Category()), c->CategoryId(), QString::fromStdString(c->Folder()), e.under);
    const auto& children = e.node->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({it->get(), under});
  }
  // The first entry is chosen before the signal is connected, so building the list emits no
  // CategoryChanged.
  setCurrentIndex(0);
  connect(this, &QComboBox::currentIndexChanged, this, &CategoryPicker::CategoryChanged);

  popup_ = new QTreeView(this);
  // A separate top-level popup window; showPopup places it in global screen coordinates.
  popup_->setWindowFlags(Qt::Popup);
  popup_->setModel(tree_model_);
  popup_->setHeaderHidden(true);
  popup_->setUniformRowHeights(true);
  popup_->setItemsExpandable(false);  // always fully open: a click chooses
  popup_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  popup_->setSelectionMode(QAbstractItemView::SingleSelection);
  popup_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  popup_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Key presses reach eventFilter first. That is where Escape, F4, Alt+Up and Enter get the
  // behaviour of a combo box's list.
  popup_->installEventFilter(this);
  popup_->hide();
  connect(popup_, &QTreeView::activated, this, &CategoryPicker::Choose);
  // A click can emit both activated and clicked. The second Choose sets the same index again,
  // which signals no second change.
  connect(popup_, &QTreeView::clicked, this, &CategoryPicker::Choose);
}

std::int64_t CategoryPicker::CategoryId() const { return currentData(kIdRole).value<qint64>(); }

QString CategoryPicker::CategoryPath() const {
  const QString folder = currentData(kFolderRole).toString();
  // A blank or whitespace-only folder falls back to the default folder given to the constructor.
  return folder.trimmed().isEmpty() ? default_folder_ : folder;
}

bool CategoryPicker::SelectCategory(std::int64_t category_id) {
  // Searches the id role, so id 0 finds the first entry; an unknown id leaves the selection as it
  // is.
  const int row = findData(QVariant::fromValue<qint64>(category_id), kIdRole);
  if (row < 0) return false;
  setCurrentIndex(row);
  return true;
}

void CategoryPicker::showPopup() {
  popup_->expandAll();
  // Finds the tree item whose kRowRole equals the current combo row, searching every level, so it
  // can be highlighted and scrolled to.
  const QModelIndexList found = tree_model_->match(tree_model_->index(0, 0), kRowRole, currentIndex(), 1,
                                                   Qt::MatchExactly | Qt::MatchRecursive);
  if (!found.isEmpty()) {
    popup_->setCurrentIndex(found.first());
    popup_->scrollTo(found.first());
  }
  // As wide as the box or its widest entry, as tall as its entries up to a limit.
  const int frame = 2 * popup_->frameWidth();
  const int rows = std::min(count(), kMostVisibleRows);
  const int row_height = std::max(popup_->sizeHintForRow(0), fontMetrics().height());
  // Room for a scroll bar is added only when there are more than kMostVisibleRows entries, which
  // is when one appears.
  const int scroll = count() > kMostVisibleRows ? popup_->verticalScrollBar()->sizeHint().width() : 0;
  // The cast calls sizeHintForColumn through QAbstractItemView, where it is public; QTreeView
  // declares its override protected.
  const int width = std::max(this->width(), static_cast<QAbstractItemView*>(popup_)->sizeHintForColumn(0) + frame + scroll);
  const int height = rows * row_height + frame;
  QPoint at = mapToGlobal(QPoint(0, this->height()));
  if (const QScreen* s = screen()) {
    const QRect free = s->availableGeometry();
    // If the popup would run past the screen's bottom, it opens above the box instead. For
    // example, with the box bottom at y 1000, a height of 300 and a screen bottom of 1079, its top
    // becomes the box's top minus 300.
    if (at.y() + height > free.bottom()) at.setY(mapToGlobal(QPoint(0, 0)).y() - height);
    // Keeps the popup inside the screen horizontally. The max keeps the clamp's upper bound from
    // falling below the lower one, so a popup wider than the screen is pinned to the left edge.
    at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() - width)));
  }
  popup_->setGeometry(QRect(at, QSize(width, height)));
  popup_->show();
  popup_->setFocus(Qt::PopupFocusReason);
}

void CategoryPicker::hidePopup() {
  popup_->hide();
  // Focus returns to the box so that keyboard stepping goes on there.
  setFocus(Qt::PopupFocusReason);
}

bool CategoryPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popup_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F4 ||
        (key->key() == Qt::Key_Up && key->modifiers() & Qt::AltModifier)) {
      hidePopup();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Choose(popup_->currentIndex());
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void CategoryPicker::Choose(const QModelIndex& tree_index) {
  // An invalid index, such as Enter with nothing highlighted, does nothing and leaves the popup
  // open.
  if (!tree_index.isValid()) return;
  hidePopup();
  setCurrentIndex(tree_index.data(kRowRole).toInt());
}

}  // namespace tidefin::gui
