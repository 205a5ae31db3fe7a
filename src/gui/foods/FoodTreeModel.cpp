/*
 * Presents FoodListViewController's node tree as a Qt item model with seven columns. Each index
 * carries its Node pointer, and the invalid index stands for the controller's root. Group children
 * are loaded only when the view asks, through canFetchMore and fetchMore. Edits and drops go to
 * the controller, which saves or moves rows itself. The controller reports row changes back
 * through rowsWillInsert, rowWillRemove and rowChanged. A drag carries the last dragged item in
 * archived form, its index path, and the record ids of every dragged row.
 */
#include "FoodTreeModel.h"

#include <QFont>
#include <QMimeData>
#include <set>

namespace vantrel {

using Node = FoodListViewController::Node;
using Field = FoodListViewController::Field;

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// headerData indexes this by column number, so its order follows the column constants.
const char* kHeaders[FoodTreeModel::ColumnCount] = {"Food",    "Serving",     "Calories", "Carbs (g)",
                                                    "Fat (g)", "Protein (g)", "Fiber (g)"};

} // namespace

FoodTreeModel::FoodTreeModel(FoodListViewController& controller, QObject* parent)
    : QAbstractItemModel(parent)
    , m_controller(controller) {}

// DescColumn and any column not listed map to Field::Desc.
Field FoodTreeModel::fieldOf(int column) {
    switch (column) {
    case ServingColumn:
        return Field::ServingDesc;
    case CaloriesColumn:
        return Field::Calories;
    case CarbsColumn:
        return Field::Carbs;
    case FatColumn:
        return Field::Totfat;
    case ProteinColumn:
        return Field::Protein;
    case FiberColumn:
        return Field::Fiber;
    default:
        return Field::Desc;
    }
}

Node* FoodTreeModel::nodeFor(const QModelIndex& index) const {
    // The invalid index maps to the root, so top-level row counts and children come from the
    // root's children.
    if (!index.isValid()) return &m_controller.root();
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex FoodTreeModel::indexFor(const Node& node, int column) const {
    // The root has no index of its own. indexFor(root) gives the invalid parent, which
    // beginInsertRows and beginRemoveRows use for top-level rows.
    if (node.isRoot()) return {};
    // node.row() must be the node's position under its parent, the same row that index() hands
    // out.
    return createIndex(node.row(), column, const_cast<Node*>(&node));
}

QModelIndex FoodTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Only column 0 has children, so a request under any other column of a row finds none.
    if (column < 0 || column >= ColumnCount || (parent.isValid() && parent.column() != 0)) return {};
    Node* p = nodeFor(parent);
    Node* child = p->child(row);
    if (!child) return {};
    return createIndex(row, column, child);
}

QModelIndex FoodTreeModel::parent(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    Node* p = nodeFor(index)->parent();
    if (!p || p->isRoot()) return {};
    // A parent index always points at column 0, as index() expects for parents.
    return createIndex(p->row(), 0, p);
}

int FoodTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return nodeFor(parent)->childCount();
}

int FoodTreeModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

bool FoodTreeModel::hasChildren(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return false;
    const Node* node = nodeFor(parent);
    if (!node->isGroup()) return false;
    // An unloaded group reports children so the view draws an expander and later calls fetchMore.
    // Once loaded, an empty group reports none.
    return !node->childrenLoaded() || node->childCount() > 0;
}

bool FoodTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* node = nodeFor(parent);
    return node->isGroup() && !node->childrenLoaded();
}

void FoodTreeModel::fetchMore(const QModelIndex& parent) {
    // The controller reads the group and reports the rows back through rowsWillInsert.
    m_controller.ensureChildren(*nodeFor(parent));
}

QVariant FoodTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* node = nodeFor(index);
    // Every node reached through a valid index is dereferenced as having an item.
    const VTFoodItem& item = *node->item();
    const Field field = fieldOf(index.column());
    switch (role) {
    case Qt::DisplayRole:
        // Display text may differ from edit text; both are formatted by the controller for this
        // field.
        return qs(FoodListViewController::fieldDisplayText(item, field));
    case Qt::EditRole:
        return qs(FoodListViewController::fieldText(item, field));
    case Qt::ToolTipRole:
        if (index.column() == DescColumn) return qs(item.foodDesc.value_or(""));
        return {};
    case Qt::FontRole:
        if (!item.isLeaf() && index.column() == DescColumn) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        // Calories and every column after it are right-aligned, which depends on the numeric
        // columns coming last.
        if (index.column() >= CaloriesColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::UserRole:
        // UserRole gives the row's record id.
        return item.recID;
    default:
        return {};
    }
}

bool FoodTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    // The controller saves at once, or refuses with an alert and keeps the old value.
    return m_controller.setFieldValue(*nodeFor(index), fieldOf(index.column()),
                                      value.toString().toStdString());
}

QVariant FoodTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(kHeaders[section]);
}

Qt::ItemFlags FoodTreeModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the empty area, which takes drops at the top level.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    const Node* node = nodeFor(index);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (node->isGroup()) f |= Qt::ItemIsDropEnabled;
    // Editability depends on both the item and the column's field.
    if (FoodListViewController::isEditable(*node->item(), fieldOf(index.column()))) f |= Qt::ItemIsEditable;
    return f;
}

QStringList FoodTreeModel::mimeTypes() const {
    return {VTFoodItem::kDragType, FoodListViewController::kIndexPathType, kFoodIdsType};
}

QMimeData* FoodTreeModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<const Node*> nodes;
    // A selected row gives one index per column, so the seen set makes a row with all seven cells
    // selected count once.
    std::set<const Node*> seen;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && seen.insert(nodeFor(index)).second) nodes.push_back(nodeFor(index));
    if (nodes.empty()) return nullptr;
    auto* data = new QMimeData;
    // The last dragged item travels whole; the numbers of all of them for a meal editor.
    const Node& last = *nodes.back();
    // Only the last dragged node's item is archived, together with its index path.
    data->setData(VTFoodItem::kDragType, QByteArray::fromStdString(last.item()->archive()));
    data->setData(FoodListViewController::kIndexPathType,
                  QByteArray::fromStdString(m_controller.dragIndexPath(last)));
    QByteArray ids;
    for (const Node* node : nodes)
        ids += QByteArray::number(node->item()->recID) + '\n';
    data->setData(kFoodIdsType, ids);
    return data;
}

Qt::DropActions FoodTreeModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions FoodTreeModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

namespace {

// Where a drop lands: onto an item (row -1 under a valid parent), between rows of a group or the top level
// (row >= 0), or on the empty area (row -1, no parent: the top level).
std::pair<Node*, int> dropTarget(const FoodTreeModel& model, int row, const QModelIndex& parent) {
    // On the empty area the node is null and row is kept. Otherwise the parent's column-0 sibling
    // is used, so a drop on a row's Calories cell targets that row's node.
    if (!parent.isValid()) return {nullptr, row};
    return {model.nodeFor(parent.sibling(parent.row(), 0)), row};
}

} // namespace

bool FoodTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                    const QModelIndex& parent) const {
    if (!data || !data->hasFormat(VTFoodItem::kDragType)) return false;
    const auto [item, childIndex] = dropTarget(*this, row, parent);
    // The controller judges the archived item, its index path, the target node and the child row;
    // DropOperation::None rejects the drop.
    return m_controller.validateDrop(data->data(VTFoodItem::kDragType).toStdString(),
                                     data->data(FoodListViewController::kIndexPathType).toStdString(), item,
                                     childIndex) != FoodListViewController::DropOperation::None;
}

bool FoodTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) {
    // The drop is checked again, since the view can call dropMimeData without asking
    // canDropMimeData first.
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    const auto [item, childIndex] = dropTarget(*this, row, parent);
    // The controller moves the row itself; removeRows is not implemented, so the view's clean-up after
    // a move drag removes nothing more.
    return m_controller.acceptDrop(data->data(VTFoodItem::kDragType).toStdString(),
                                   data->data(FoodListViewController::kIndexPathType).toStdString(), item,
                                   childIndex);
}

void FoodTreeModel::rowsWillInsert(const Node& parent, int first, int last) {
    // Called by the controller before it adds children, so attached views learn of rows first to
    // last under parent's index, which is invalid for the root.
    beginInsertRows(indexFor(parent), first, last);
}

void FoodTreeModel::rowWillRemove(const Node& parent, int row) {
    // Called by the controller before it takes one child away at row under parent.
    beginRemoveRows(indexFor(parent), row, row);
}

void FoodTreeModel::rowChanged(const Node& node) {
    // The root has no row to refresh.
    if (node.isRoot()) return;
    // The whole row is refreshed, from column 0 to the last column.
    emit dataChanged(indexFor(node, 0), indexFor(node, ColumnCount - 1));
}

} // namespace vantrel
