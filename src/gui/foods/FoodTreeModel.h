#pragma once

#include "app/FoodListViewController.h"

#include <QAbstractItemModel>
#include <QStringList>

namespace vantrel {

// The food list's tree for a QTreeView: rows are the controller's nodes, a group's rows are read when
// the view first asks for them (fetchMore). Changes come from the controller, through FoodsView, as the
// begin/end calls below; the model never changes the tree itself.
class FoodTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    // Columns, with the field each shows.
    enum Column {
        DescColumn,
        ServingColumn,
        CaloriesColumn,
        CarbsColumn,
        FatColumn,
        ProteinColumn,
        FiberColumn,
        ColumnCount
    };
    static FoodListViewController::Field fieldOf(int column);
    // The recIDs of the dragged foods, one decimal number a line; a meal editor reads them with
    // FoodsView::foodsFromMimeData.
    static constexpr const char* kFoodIdsType = "application/x-vantrel-food-ids";

    explicit FoodTreeModel(FoodListViewController& controller, QObject* parent = nullptr);

    FoodListViewController::Node* nodeFor(const QModelIndex& index) const;
    QModelIndex indexFor(const FoodListViewController::Node& node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The controller's changes, relayed by the view.
    void treeWillReset() { beginResetModel(); }
    void treeDidReset() { endResetModel(); }
    void rowsWillInsert(const FoodListViewController::Node& parent, int first, int last);
    void rowsDidInsert() { endInsertRows(); }
    void rowWillRemove(const FoodListViewController::Node& parent, int row);
    void rowDidRemove() { endRemoveRows(); }
    void rowChanged(const FoodListViewController::Node& node);

private:
    FoodListViewController& m_controller;
};

} // namespace vantrel
