#pragma once

#include "app/DataManagerSource.h"
#include "store/SqlCriteria.h"
#include "store/VTFoodItem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class FoodSearchThread;
class VTDataManager;

// The meal editor: receives the foods the user picks in the food list.
class FoodListViewControllerDelegate {
public:
    virtual ~FoodListViewControllerDelegate() = default;
    virtual void addFoodToMeal(const VTFoodItemPtr& item) = 0;
};

// The food list behind its widgets: the tree of groups and foods (children loaded when first asked
// for), the three modes, the word search on a thread of its own, editing, new items, moves by drag and
// drop, deleting, and the picker's add-to-meal. Everything here runs on the main thread.
class FoodListViewController {
public:
    enum class Mode { AllFoods = 0, Favorites = 1, SavedMeals = 2 };
    enum class NewItemKind { Food, Group };
    enum class DropOperation { None, Move, Copy };
    // The fields the user can edit, in a cell of the tree or in the nutrition panel.
    enum class Field {
        Desc,
        ServingDesc,
        Servings,
        Calories,
        Fatcal,
        Totfat,
        Satfat,
        Cholesterol,
        Sodium,
        Carbs,
        Fiber,
        Sugars,
        Protein,
        Favorite
    };
    using IndexPath = std::vector<int>;

    // One row of the tree. The root has no item; a group's children are read when first asked for
    // (ensureChildren) and kept until the tree is refreshed.
    class Node {
    public:
        const VTFoodItemPtr& item() const { return m_item; }
        Node* parent() const { return m_parent; }
        int row() const { return m_row; }
        bool isRoot() const { return m_parent == nullptr; }
        bool isGroup() const { return !m_item || !m_item->isLeaf(); }
        bool childrenLoaded() const { return m_loaded; }
        int childCount() const { return static_cast<int>(m_children.size()); }
        Node* child(int row) const;

    private:
        friend class FoodListViewController;
        VTFoodItemPtr m_item;
        Node* m_parent = nullptr;
        int m_row = 0;
        bool m_loaded = false;
        std::vector<std::unique_ptr<Node>> m_children;
    };

    // What the widgets hear of changes; every call on the main thread. Rows are reported around the
    // change, as item models need them.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void treeWillReset() {}
        virtual void treeDidReset() {}
        virtual void rowsWillInsert(const Node& /*parent*/, int /*first*/, int /*last*/) {}
        virtual void rowsDidInsert() {}
        virtual void rowWillRemove(const Node& /*parent*/, int /*row*/) {}
        virtual void rowDidRemove() {}
        virtual void rowChanged(const Node& /*node*/) {}
        virtual void selectionChanged() {}
        // Edit mode, the edit button's title, the new-item buttons, the nutrition panel, the search state.
        virtual void controlsChanged() {}
        virtual void focusDescriptionField() {}
        virtual void expandSelection() {}
    };

    explicit FoodListViewController(DataManagerSource source);
    ~FoodListViewController();
    FoodListViewController(const FoodListViewController&) = delete;
    FoodListViewController& operator=(const FoodListViewController&) = delete;

    void setObserver(Observer* observer) { m_observer = observer; }
    // Makes the list a picker: rows get the add-to-meal menu.
    void setDelegate(FoodListViewControllerDelegate* delegate) { m_delegate = delegate; }
    FoodListViewControllerDelegate* delegate() const { return m_delegate; }
    const std::shared_ptr<VTDataManager>& dataManager() const { return m_dataManager; }

    // --- Loading ---------------------------------------------------------------------------------------
    // First showing: the top level of the tree.
    void loadView();
    // ReloadData: the data manager again; with none the tree empties and nothing can be changed.
    void reloadData();
    Node& root() { return *m_root; }
    // Reads a group's children once; the observer hears the rows arrive.
    void ensureChildren(Node& node);
    // The node at the path, reading children on the way; null when there is none.
    Node* nodeAt(const IndexPath& path);
    static IndexPath pathOf(const Node& node);

    // --- Mode and search -------------------------------------------------------------------------------
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    const std::string& searchText() const { return m_searchText; }
    void setSearchText(const std::string& text);
    SqlCriteria searchSQL() const;
    // Search text or mode changed: search, and show or hide the new-item buttons.
    void updateSearch();
    // At most one search runs; asked while one runs, the newest request waits and the running one is
    // interrupted, its results dropped.
    void startSearchThread();
    bool searchRunning() const { return m_searchRunning; }
    bool searchQueued() const { return m_searchQueued; }
    int searchesStarted() const { return m_searchesStarted; }
    // Tests: run on the search thread before each query (hold a search back to make it slow).
    void setSearchHookForTesting(std::function<void(const std::string& sql)> hook);

    // --- Selection and editing ---------------------------------------------------------------------------
    Node* selectedNode() const { return m_selected; }
    // Ends an edit in progress (saving it) before the selection moves.
    void selectNode(Node* node);
    bool isEditing() const { return m_isEditing; }
    void setIsEditing(bool editing);
    void toggleEdit() { setIsEditing(!m_isEditing); }
    void cancelEdit();
    const char* editButtonTitle() const { return m_isEditing ? "Done" : "Edit"; }
    // Saves the node's item now; false (the failure shown) when it could not be stored.
    bool saveFood(Node& node);
    // A cell or panel field: validated, then saved at once; a refused or failed value leaves the item as
    // it was and says why in an alert. Editing a field starts edit mode for its row.
    bool setFieldValue(Node& node, Field field, const std::string& text);
    static bool isEditable(const VTFoodItem& item, Field field);
    // The field as the user edits it; fieldDisplayText as the tree shows it.
    static std::string fieldText(const VTFoodItem& item, Field field);
    static std::string fieldDisplayText(const VTFoodItem& item, Field field);
    static const char* fieldLabel(Field field);

    // --- New and delete ------------------------------------------------------------------------------------
    bool newItemButtonsVisible() const;
    // A new food or group placed by the selection, saved, selected and open for editing; null when
    // nothing was stored.
    Node* newItem(NewItemKind kind);
    // Asks first; true when the selected item was deleted.
    bool deleteSelected();

    // --- Picker -------------------------------------------------------------------------------------------
    bool hasContextMenu(const Node& node) const;
    void addToMeal(const Node& node);
    bool showNutritionInfo() const { return m_showNutritionInfo; }
    // False removes the nutrition panel and the new-item buttons; true changes nothing.
    void setShowNutritionInfo(bool show);

    // --- Drag and drop ------------------------------------------------------------------------------------
    static constexpr const char* kIndexPathType = "com.tallgrove.vantrel.food.indexpath";
    // The dragged row's index path, naming this tree; another tree's (or empty) data is a drag from
    // outside.
    std::string dragIndexPath(const Node& node) const;
    // A drop of the archived item (VTFoodItem::archive) onto dropItem (null: the top level) at childIndex
    // (-1: onto the item itself).
    DropOperation validateDrop(std::string_view archive, std::string_view indexPath, Node* dropItem,
                               int childIndex);
    bool acceptDrop(std::string_view archive, std::string_view indexPath, Node* dropItem, int childIndex);

private:
    struct DropPlan {
        DropOperation operation = DropOperation::None;
        VTFoodItemPtr item;
        Node* source = nullptr; // the dragged row, for a move
        Node* targetParent = nullptr;
        int position = 0;
        int newParentCat = 0;
    };
    DropPlan planDrop(std::string_view archive, std::string_view indexPath, Node* dropItem, int childIndex);
    void refreshTree(std::vector<VTFoodItemPtr> foods);
    void loadTopLevel();
    bool searchTextActive() const;
    void enableEdit();
    void disableEdit();
    // The data manager an item may be written to: the open one, and only when it is still the one the
    // tree was loaded from.
    std::shared_ptr<VTDataManager> writableDataManager() const;
    bool storeItem(VTFoodItem& item);
    Node* insertNode(Node& parent, int position, VTFoodItemPtr item);
    std::unique_ptr<Node> detachNode(Node& node);
    // Removes every loaded row showing one of the items (other than keep); the selection too if shown.
    void removeRowsOf(const std::vector<int>& recIDs, const Node* keep);
    // Copies the item's fields into every other loaded row showing it.
    void updateCopiesOf(const Node& node);
    bool groupContains(int groupChildCat, int targetParentCat);
    void onSearchFinished(std::uint64_t id, std::uint64_t epoch, bool ok, std::vector<VTFoodItemPtr> foods);
    void notifyControls();

    DataManagerSource m_source;
    std::shared_ptr<VTDataManager> m_dataManager;
    Observer* m_observer = nullptr;
    FoodListViewControllerDelegate* m_delegate = nullptr;
    std::unique_ptr<Node> m_root;
    Node* m_selected = nullptr;
    Mode m_mode = Mode::AllFoods;
    std::string m_searchText;
    bool m_isEditing = false;
    bool m_showNutritionInfo = true;

    bool m_searchRunning = false;
    bool m_searchQueued = false;
    int m_searchesStarted = 0;
    std::uint64_t m_searchID = 0;
    std::uint64_t m_fileEpoch = 1;
    std::uint64_t m_writes = 0;
    std::uint64_t m_writesAtSearchStart = 0;
    std::function<void(const std::string&)> m_searchHook;
    const int m_treeID;
    std::shared_ptr<FoodListViewController*> m_alive; // posted search results check it is still there
    std::unique_ptr<FoodSearchThread> m_search;
};

} // namespace vantrel
