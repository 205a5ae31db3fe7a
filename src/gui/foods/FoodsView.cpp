/*
 * Shows a FoodListViewController's tree in a QTreeView through FoodTreeModel, with mode buttons, a
 * search field, a nutrition panel and edit buttons around it. The user's clicks, typing, selection
 * and panel edits go to the controller. The controller reports back through the Observer
 * callbacks, which pass begin/end calls on to the model and refresh the widgets. While the view
 * applies such a change itself, m_applying is nonzero, and the handlers for user changes return at
 * once so the controller is not told of its own change. Reload notifications from any thread end
 * up on the view's thread.
 */
#include "FoodsView.h"

#include "FoodTreeModel.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>

namespace vantrel {

using Field = FoodListViewController::Field;
using Node = FoodListViewController::Node;

// Hands the foods chosen in the picker to whoever listens to foodsChosen.
class FoodsView::PickerDelegate final : public FoodListViewControllerDelegate {
public:
    // The view owns this delegate through m_pickerDelegate, so the reference lives as long as the
    // delegate does.
    explicit PickerDelegate(FoodsView& view)
        : m_view(view) {}
    // The single item goes in a one-element vector, so the signal has one type for any number of
    // chosen foods; setPickerMode installs this delegate only in picker mode.
    void addFoodToMeal(const VTFoodItemPtr& item) override { emit m_view.foodsChosen({item}); }

private:
    FoodsView& m_view;
};

namespace {

// The nutrition panel's fields, in the order shown.
const Field kPanelFields[] = {Field::Desc,   Field::ServingDesc, Field::Servings, Field::Calories,
                              Field::Fatcal, Field::Totfat,      Field::Satfat,   Field::Cholesterol,
                              Field::Sodium, Field::Carbs,       Field::Fiber,    Field::Sugars,
                              Field::Protein};

// QString::fromStdString reads the bytes as UTF-8.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// The order matters: buildWidgets hands m_model to the tree, so the model comes first; the
// observer is set before loadView so the load's callbacks reach the view; controlsChanged then
// brings the buttons and the panel in line with the loaded state.
FoodsView::FoodsView(vantrel::DataManagerSource source, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::make_unique<FoodListViewController>(std::move(source)))
    , m_pickerDelegate(std::make_unique<PickerDelegate>(*this)) {
    m_model = new FoodTreeModel(*m_controller, this);
    buildWidgets();
    m_controller->setObserver(this);
    m_controller->loadView();
    controlsChanged();
    // ReloadData may be posted by a worker (the end of a sync): the tree is only touched on this thread.
    m_reloadToken = NotificationCenter::instance().addObserver(
        kReloadDataNotification, [this](const std::string&, const std::any&) {
            // The queued call is bound to this as its context, so Qt drops it if the view is
            // deleted before it runs.
            if (QThread::currentThread() == thread())
                reloadFromNotification();
            else
                QMetaObject::invokeMethod(
                    this, [this] { reloadFromNotification(); }, Qt::QueuedConnection);
        });
}

FoodsView::~FoodsView() {
    // Removing the observer first means no reload can start while the view is being torn down.
    NotificationCenter::instance().removeObserver(m_reloadToken);
    // The widgets below still signal while QWidget deletes them (a field losing the focus finishes its
    // edit): by then this is no longer a FoodsView.
    for (QObject* object : findChildren<QObject*>())
        object->disconnect(this);
    // The model's rows point into the controller's tree: both go before the controller does.
    m_controller->setObserver(nullptr);
    m_tree->setModel(nullptr);
    // m_model is a child of this, but members such as m_controller are destroyed before QWidget's
    // destructor deletes the children; deleting the model here is what puts it ahead of the
    // controller.
    delete m_model;
    m_model = nullptr;
}

void FoodsView::buildWidgets() {
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_modeGroup = new QButtonGroup(this);
    m_modeGroup->setExclusive(true);
    const char* modes[] = {"All Foods", "Favorites", "Saved Meals"};
    // Each button's id is cast straight to Mode in the idClicked handler, so the order of modes[]
    // must follow that enum's values.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(tr(modes[i]), this);
        button->setObjectName(QStringLiteral("modeButton%1").arg(i));
        button->setCheckable(true);
        m_modeGroup->addButton(button, i);
        top->addWidget(button);
    }
    connect(m_modeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        // Clicks are ignored while controlsChanged checks the button that matches the controller's
        // mode.
        if (m_applying) return;
        m_controller->setMode(static_cast<FoodListViewController::Mode>(id));
    });
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName("searchField");
    m_searchField->setPlaceholderText(tr("Search foods"));
    m_searchField->setClearButtonEnabled(true);
    // Ctrl+F anywhere in the view goes to the search field.
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        m_searchField->selectAll();
    });
    // Each change starts (or queues) a search on the search thread and returns at once.
    connect(m_searchField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_controller->setSearchText(text.toStdString()); });
    // A stretch of 1 gives the search field all the width the buttons and status label leave.
    top->addWidget(m_searchField, 1);
    m_status = new QLabel(this);
    m_status->setObjectName("searchStatus");
    top->addWidget(m_status);
    layout->addLayout(top);

    auto* splitter = new QSplitter(this);
    m_tree = new QTreeView(splitter);
    m_tree->setObjectName("foodTree");
    m_tree->setModel(m_model);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    m_tree->setDragEnabled(true);
    m_tree->setAcceptDrops(true);
    m_tree->setDropIndicatorShown(true);
    m_tree->setDragDropMode(QAbstractItemView::DragDrop);
    // With MoveAction as the default, a plain drop inside the tree asks the model for a move
    // rather than a copy.
    m_tree->setDefaultDropAction(Qt::MoveAction);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The name takes the room the narrow number columns leave.
    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(false);
    // The number columns start at 74 pixels and shrink no lower than 40; the serving column starts
    // at 110.
    header->setMinimumSectionSize(40);
    header->setDefaultSectionSize(74);
    header->setSectionResizeMode(FoodTreeModel::DescColumn, QHeaderView::Stretch);
    header->resizeSection(FoodTreeModel::ServingColumn, 110);
    // The selection model exists only once setModel has run, so this connection must follow it.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { userSelectionChanged(); });
    connect(m_tree, &QTreeView::customContextMenuRequested, this, &FoodsView::showContextMenu);
    connect(m_tree, &QTreeView::doubleClicked, this, &FoodsView::rowActivated);
    auto* deleteAction = new QAction(tr("Delete"), m_tree);
    deleteAction->setShortcut(QKeySequence::Delete);
    // WidgetShortcut makes Delete act only while the tree has the focus, so the key still deletes
    // text in the search field and the panel.
    deleteAction->setShortcutContext(Qt::WidgetShortcut);
    connect(deleteAction, &QAction::triggered, this, [this] {
        // The Delete button is hidden in picker mode, but the shortcut is not, so it needs its own
        // test.
        if (!m_pickerMode) m_controller->deleteSelected();
    });
    m_tree->addAction(deleteAction);

    m_panel = new QWidget(splitter);
    m_panel->setObjectName("nutritionPanel");
    auto* form = new QFormLayout(m_panel);
    for (Field field : kPanelFields) {
        auto* edit = new QLineEdit(m_panel);
        edit->setObjectName(field == Field::Desc ? QStringLiteral("foodDescField")
                                                 : QStringLiteral("field%1").arg(static_cast<int>(field)));
        // The field is captured by value; editingFinished comes on Return or when the edit loses
        // the focus.
        connect(edit, &QLineEdit::editingFinished, this, [this, field] { panelFieldEdited(field); });
        form->addRow(tr(FoodListViewController::fieldLabel(field)), edit);
        // m_fields is ordered by Field value, not by panel order; showPanel walks it in that
        // order.
        m_fields[field] = edit;
    }
    m_favorite = new QCheckBox(tr("Favorite"), m_panel);
    m_favorite->setObjectName("favoriteBox");
    connect(m_favorite, &QCheckBox::toggled, this, &FoodsView::favoriteToggled);
    form->addRow(QString(), m_favorite);
    splitter->addWidget(m_tree);
    splitter->addWidget(m_panel);
    // The tree gets three parts of any extra width and the panel one, starting from 700 and 300
    // pixels.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({700, 300});
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    m_editButton = new QPushButton(tr("Edit"), this);
    m_editButton->setObjectName("editButton");
    connect(m_editButton, &QPushButton::clicked, this, [this] { m_controller->toggleEdit(); });
    m_newFoodButton = new QPushButton(tr("New Food"), this);
    m_newFoodButton->setObjectName("newFoodButton");
    connect(m_newFoodButton, &QPushButton::clicked, this,
            [this] { m_controller->newItem(FoodListViewController::NewItemKind::Food); });
    m_newGroupButton = new QPushButton(tr("New Group"), this);
    m_newGroupButton->setObjectName("newGroupButton");
    connect(m_newGroupButton, &QPushButton::clicked, this,
            [this] { m_controller->newItem(FoodListViewController::NewItemKind::Group); });
    m_deleteButton = new QPushButton(tr("Delete"), this);
    m_deleteButton->setObjectName("deleteButton");
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { m_controller->deleteSelected(); });
    bottom->addWidget(m_editButton);
    bottom->addStretch(1);
    bottom->addWidget(m_newFoodButton);
    bottom->addWidget(m_newGroupButton);
    bottom->addWidget(m_deleteButton);
    layout->addLayout(bottom);
}

// Leaving picker mode removes the delegate but does not turn the nutrition panel back on.
void FoodsView::setPickerMode(bool picker) {
    m_pickerMode = picker;
    m_controller->setDelegate(picker ? m_pickerDelegate.get() : nullptr);
    if (picker) m_controller->setShowNutritionInfo(false);
    // In the picker a double-click chooses the food; F2 still edits the cell.
    m_tree->setEditTriggers(picker ? QAbstractItemView::EditKeyPressed
                                   : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::SelectedClicked);
    // controlsChanged hides the Delete button in picker mode and shows or hides the panel.
    controlsChanged();
}

bool FoodsView::chooseSelected() {
    const Node* node = m_controller->selectedNode();
    // hasContextMenu is the test for a row that can be added; makeContextMenu and rowActivated use
    // it too.
    if (!node || !m_controller->hasContextMenu(*node)) return false;
    m_controller->addToMeal(*node);
    return true;
}

std::unique_ptr<QMenu> FoodsView::makeContextMenu(const QModelIndex& index) {
    if (!index.isValid()) return nullptr;
    const Node* node = m_model->nodeFor(index);
    if (!m_controller->hasContextMenu(*node)) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // The tree may be replaced while the menu is open (a search ending): the row is looked up again.
    const QPersistentModelIndex row(index.sibling(index.row(), 0));
    QAction* add = menu->addAction(tr("Add to Meal"));
    add->setObjectName("addToMealAction");
    connect(add, &QAction::triggered, this, [this, row] {
        if (row.isValid()) m_controller->addToMeal(*m_model->nodeFor(row));
    });
    return menu;
}

void FoodsView::showContextMenu(const QPoint& pos) {
    // exec runs until the menu closes; the unique_ptr then deletes the menu.
    if (auto menu = makeContextMenu(m_tree->indexAt(pos))) menu->exec(m_tree->viewport()->mapToGlobal(pos));
}

void FoodsView::rowActivated(const QModelIndex& index) {
    // Outside picker mode a double-click is left to the tree's edit triggers.
    if (!m_pickerMode || !index.isValid()) return;
    const Node* node = m_model->nodeFor(index);
    if (m_controller->hasContextMenu(*node)) m_controller->addToMeal(*node);
}

// Ids take priority: with "12\n7\n" the lines are "12", "7" and "", and foods 12 and 7 are loaded
// while the empty line fails toInt and is skipped. The archived item is read only when no id
// produced a food or there is no data manager.
std::vector<VTFoodItemPtr> FoodsView::foodsFromMimeData(const QMimeData& data,
                                                        const std::shared_ptr<VTDataManager>& dataManager) {
    std::vector<VTFoodItemPtr> foods;
    if (dataManager && data.hasFormat(FoodTreeModel::kFoodIdsType)) {
        for (const QByteArray& line : data.data(FoodTreeModel::kFoodIdsType).split('\n')) {
            bool ok = false;
            const int id = line.trimmed().toInt(&ok);
            if (!ok) continue;
            // An id with no stored food yields no rows and adds nothing.
            for (auto& food : dataManager->loadFoods("RecID=?", {id}))
                foods.push_back(std::move(food));
        }
        if (!foods.empty()) return foods;
    }
    if (data.hasFormat(VTFoodItem::kDragType)) {
        if (auto item = VTFoodItem::unarchive(data.data(VTFoodItem::kDragType).toStdString())) {
            if (dataManager) item->setOriginatingDataManager(dataManager);
            foods.push_back(std::move(item));
        }
    }
    return foods;
}

// --- The controller's changes ------------------------------------------------------------------------------

void FoodsView::treeWillReset() {
    // Each Will call raises m_applying and the matching Did lowers it, so echoes stay ignored from
    // begin to end; a counter rather than a flag keeps nested pairs correct.
    ++m_applying;
    m_model->treeWillReset();
}

void FoodsView::treeDidReset() {
    m_model->treeDidReset();
    --m_applying;
}

void FoodsView::rowsWillInsert(const Node& parent, int first, int last) {
    ++m_applying;
    m_model->rowsWillInsert(parent, first, last);
}

void FoodsView::rowsDidInsert() {
    m_model->rowsDidInsert();
    --m_applying;
}

void FoodsView::rowWillRemove(const Node& parent, int row) {
    ++m_applying;
    m_model->rowWillRemove(parent, row);
}

void FoodsView::rowDidRemove() {
    m_model->rowDidRemove();
    --m_applying;
}

void FoodsView::rowChanged(const Node& node) {
    m_model->rowChanged(node);
    // The panel shows the selected food's values, so it is refreshed only when that node changed.
    if (&node == m_controller->selectedNode()) showPanel();
}

// Ancestors are expanded from the node upward, stopping at the root, so the row is visible before
// scrollTo. m_applying stops userSelectionChanged from sending the selection back; showPanel
// raises the counter again on its own.
void FoodsView::selectionChanged() {
    ++m_applying;
    auto* selection = m_tree->selectionModel();
    if (const Node* node = m_controller->selectedNode()) {
        for (const Node* p = node->parent(); p && !p->isRoot(); p = p->parent())
            m_tree->expand(m_model->indexFor(*p));
        const QModelIndex index = m_model->indexFor(*node);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_tree->scrollTo(index);
    } else {
        selection->clearSelection();
        // NoUpdate clears the current index without selecting anything.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    --m_applying;
    showPanel();
    emit controlsUpdated();
}

void FoodsView::controlsChanged() {
    // With no data manager the mode buttons, search field, Edit and Delete are disabled, and the
    // status reads "No data file open".
    const bool hasFile = m_controller->dataManager() != nullptr;
    const bool selected = m_controller->selectedNode() != nullptr;
    ++m_applying;
    if (auto* button = m_modeGroup->button(static_cast<int>(m_controller->mode()))) button->setChecked(true);
    --m_applying;
    for (QAbstractButton* button : m_modeGroup->buttons())
        button->setEnabled(hasFile);
    m_searchField->setEnabled(hasFile);
    m_editButton->setText(tr(m_controller->editButtonTitle()));
    m_editButton->setEnabled(hasFile && selected);
    m_newFoodButton->setVisible(m_controller->newItemButtonsVisible());
    m_newGroupButton->setVisible(m_controller->newItemButtonsVisible());
    m_deleteButton->setVisible(!m_pickerMode);
    m_deleteButton->setEnabled(hasFile && selected);
    m_panel->setVisible(m_controller->showNutritionInfo());
    // A missing file takes precedence over a running search; otherwise the status is empty.
    m_status->setText(!hasFile                        ? tr("No data file open")
                      : m_controller->searchRunning() ? tr("Searching…")
                                                      : QString());
    showPanel();
    emit controlsUpdated();
}

void FoodsView::showPanel() {
    const Node* node = m_controller->selectedNode();
    const bool editing = m_controller->isEditing();
    ++m_applying;
    for (auto& [field, edit] : m_fields) {
        // A field is editable only with a selected node, in edit mode, and when the controller
        // allows that field for the item; the node test comes first so item() is never reached
        // with no node.
        const bool editable = node && editing && FoodListViewController::isEditable(*node->item(), field);
        // What the user is typing stays until the edit finishes.
        if (!edit->isModified() || !editable) {
            edit->setText(node ? qs(FoodListViewController::fieldText(*node->item(), field)) : QString());
            edit->setCursorPosition(0); // a long name shows its beginning
        }
        edit->setReadOnly(!editable);
        edit->setEnabled(node != nullptr);
        // Editable fields draw their background only in edit mode.
        edit->setFrame(editable);
    }
    m_favorite->setChecked(node && node->item()->isFavorite);
    // The favorite box can be changed only for a leaf item in edit mode.
    m_favorite->setEnabled(node && editing && node->item()->isLeaf());
    --m_applying;
}

void FoodsView::focusDescriptionField() {
    const Node* node = m_controller->selectedNode();
    if (!node) return;
    // isVisibleTo judges the panel relative to this view, so it holds even while the view itself
    // is hidden; without the panel the name is edited in the tree cell.
    if (m_panel->isVisibleTo(this)) {
        m_fields[Field::Desc]->setFocus();
        m_fields[Field::Desc]->selectAll();
    } else {
        m_tree->edit(m_model->indexFor(*node, FoodTreeModel::DescColumn));
    }
}

void FoodsView::expandSelection() {
    if (const Node* node = m_controller->selectedNode()) m_tree->expand(m_model->indexFor(*node));
}

// --- The user's changes
// -------------------------------------------------------------------------------------

void FoodsView::reloadFromNotification() {
    // The controller's results come back through the Observer callbacks.
    m_controller->reloadData();
}

void FoodsView::userSelectionChanged() {
    if (m_applying) return;
    const QModelIndexList rows = m_tree->selectionModel()->selectedRows();
    // Single selection gives at most one row; an empty selection clears the controller's
    // selection.
    m_controller->selectNode(rows.isEmpty() ? nullptr : m_model->nodeFor(rows.first()));
}

void FoodsView::panelFieldEdited(Field field) {
    if (m_applying) return;
    Node* node = m_controller->selectedNode();
    if (!node || !m_controller->isEditing()) return;
    QLineEdit* edit = m_fields[field];
    const std::string text = edit->text().toStdString();
    // Text that matches the stored value writes nothing; this also ends the second editingFinished
    // that comes after a refused value.
    if (text == FoodListViewController::fieldText(*node->item(), field)) return;
    // A refused value brings an alert, which takes the focus and finishes the edit once more: the field
    // shows the kept value before that can happen.
    edit->setText(qs(FoodListViewController::fieldText(*node->item(), field)));
    // text was read before the field was reset, so the user's entry still reaches the controller.
    m_controller->setFieldValue(*node, field, text);
    showPanel();
}

void FoodsView::favoriteToggled(bool on) {
    if (m_applying) return;
    if (Node* node = m_controller->selectedNode())
        m_controller->setFieldValue(*node, Field::Favorite, on ? "1" : "0");
    // The refresh sets the box back to the stored value if the controller did not keep the change.
    showPanel();
}

} // namespace vantrel
