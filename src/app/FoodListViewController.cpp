/*
 * Runs a food list shown as a tree: it loads the current file's top-level foods, runs searches on
 * a background FoodSearchThread, saves each edited field at once, adds and deletes foods and
 * groups, and plans and carries out drag and drop. Nodes are owned by their parent through
 * unique_ptr under m_root, and a group's members are read only when the tree first reaches into
 * it. m_fileEpoch, m_searchID and m_writes are counters that let a search result arriving on the
 * main thread be recognised as stale and dropped or run again. Every structural change is
 * bracketed by the observer's will/did calls, and m_selected is a raw pointer that is cleared
 * before the node it points into is destroyed.
 */
#include "FoodListViewController.h"

#include "FoodSearchThread.h"
#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Ui.h"
#include "store/VTDataManager.h"
#include "transfer/FoodSharing.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <set>
#include <unistd.h>

namespace vantrel {

namespace {

// Condition for the tree with no search: foods whose parent is -1, sorted by name.
constexpr const char* kTopLevelCriteria = "ParentCat=-1 ORDER BY FoodDesc";
// Upper limits checked by setFieldValue; its refusal message spells out the same numbers, so both
// must change together.
constexpr double kLargestNutrient = 100000;
constexpr double kLargestServings = 10000;

// Gives each controller its own tree id within the process; together with the process id it marks
// a drag as coming from this very tree (see dragIndexPath and ownPath).
int nextTreeID() {
    static std::atomic<int> next{1};
    return next++;
}

// Strips spaces, tabs, CR and LF from both ends; text made only of these gives an empty string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Up to four decimals, without trailing zeros: what the user typed reads back the same.
std::string plainNumber(double value) {
    const Locale& locale = Locale::instance();
    std::string text = locale.formatNumber("%.4f", value);
    const std::string& sep = locale.decimalSeparator();
    // With "." as the separator: 2.5 becomes "2.5000" and then "2.5"; 3 becomes "3.0000", then
    // "3.", then "3". Text without a separator is returned untouched, so the zeros of "100" are
    // never stripped.
    const auto at = text.rfind(sep);
    if (at == std::string::npos) return text;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (text.size() >= sep.size() && text.compare(text.size() - sep.size(), sep.size(), sep) == 0)
        text.resize(text.size() - sep.size());
    // A tiny negative value such as -0.00001 formats as "-0.0000" and strips to "-0", shown as
    // "0".
    if (text == "-0") text = "0";
    return text;
}

// Maps a numeric field to its member; Desc, ServingDesc and Favorite give nullptr. fieldText and
// fieldDisplayText dereference the result, so they reach this only after handling those three
// fields themselves.
double* numberField(VTFoodItem& item, FoodListViewController::Field field) {
    using F = FoodListViewController::Field;
    switch (field) {
    case F::Servings:
        return &item.servings;
    case F::Calories:
        return &item.calories;
    case F::Fatcal:
        return &item.fatcal;
    case F::Totfat:
        return &item.totfat;
    case F::Satfat:
        return &item.satfat;
    case F::Cholesterol:
        return &item.cholesterol;
    case F::Sodium:
        return &item.sodium;
    case F::Carbs:
        return &item.carbs;
    case F::Fiber:
        return &item.fiber;
    case F::Sugars:
        return &item.sugars;
    case F::Protein:
        return &item.protein;
    default:
        return nullptr;
    }
}

// Only takes a member's address, nothing is written through the cast.
const double* numberField(const VTFoodItem& item, FoodListViewController::Field field) {
    return numberField(const_cast<VTFoodItem&>(item), field);
}

// Shows a modal alert with only a message and informative text set, for a value or save that was
// refused.
void showRefusal(std::string message, std::string informative) {
    Alert alert;
    alert.message = std::move(message);
    alert.informativeText = std::move(informative);
    Ui::instance().runAlert(alert);
}

// Case-sensitive: "1", "true" and "yes" are true; "0", "false", "no" and empty are false. Anything
// else is nullopt, which setFieldValue refuses without an alert.
std::optional<bool> parseFlag(const std::string& text) {
    if (text == "1" || text == "true" || text == "yes") return true;
    if (text == "0" || text == "false" || text == "no" || text.empty()) return false;
    return std::nullopt;
}

} // namespace

// Out-of-range rows, including any row of a node with no children, give nullptr instead of
// failing.
FoodListViewController::Node* FoodListViewController::Node::child(int row) const {
    if (row < 0 || row >= childCount()) return nullptr;
    return m_children[static_cast<size_t>(row)].get();
}

// The root has no item and is marked loaded so ensureChildren never tries to read members for it.
// m_alive holds this object's address; search callbacks keep only a weak reference to it.
FoodListViewController::FoodListViewController(DataManagerSource source)
    : m_source(std::move(source))
    , m_root(std::make_unique<Node>())
    , m_treeID(nextTreeID())
    , m_alive(std::make_shared<FoodListViewController*>(this)) {
    m_root->m_loaded = true;
}

FoodListViewController::~FoodListViewController() {
    // Results still on their way to the main thread find nobody and are dropped.
    m_alive.reset();
    // The search thread is destroyed after m_alive is gone, so a result it delivers from here on
    // cannot reach this object.
    m_search.reset();
}

// --- Loading -------------------------------------------------------------------------------------------

void FoodListViewController::loadTopLevel() {
    // Without a data manager the tree is emptied instead of loaded.
    std::vector<VTFoodItemPtr> foods;
    if (m_dataManager) foods = m_dataManager->loadFoods(kTopLevelCriteria);
    refreshTree(std::move(foods));
}

// Raising the epoch makes a search started against an earlier file discard its results on arrival.
void FoodListViewController::loadView() {
    m_dataManager = m_source ? m_source() : nullptr;
    ++m_fileEpoch;
    loadTopLevel();
    if (searchTextActive()) startSearchThread();
}

void FoodListViewController::reloadData() {
    // Every change of a field was saved as it was made; what was open for editing belongs to data that
    // may be gone now, so nothing more is written.
    cancelEdit();
    ++m_fileEpoch;
    m_dataManager = m_source ? m_source() : nullptr;
    if (!m_dataManager) {
        // No file: nothing stale stays on show where it could still be edited.
        if (m_search) m_search->closeConnection();
        refreshTree({});
        notifyControls();
        return;
    }
    // The mode goes back to all foods only when a file is open; with no file it keeps its value.
    m_mode = Mode::AllFoods;
    loadTopLevel();
    if (searchTextActive()) startSearchThread();
    notifyControls();
}

// Compares the mode-0 condition for the text with that for empty text, whatever the current mode,
// so the text counts as active only when it changes the condition.
bool FoodListViewController::searchTextActive() const {
    return foodSearchCriteria(0, m_searchText).sql != foodSearchCriteria(0, "").sql;
}

// Replaces every row with the given foods, all at the top level. An edit in progress is saved
// first: disableEdit saves only while m_isEditing is still true, so the flag is cleared after it.
// The selection is cleared before the old nodes are freed, since it points into them.
void FoodListViewController::refreshTree(std::vector<VTFoodItemPtr> foods) {
    if (m_isEditing) {
        disableEdit();
        m_isEditing = false;
    }
    if (m_observer) m_observer->treeWillReset();
    m_selected = nullptr;
    m_root = std::make_unique<Node>();
    m_root->m_loaded = true;
    int row = 0;
    for (auto& item : foods) {
        auto node = std::make_unique<Node>();
        node->m_item = std::move(item);
        node->m_parent = m_root.get();
        node->m_row = row++;
        m_root->m_children.push_back(std::move(node));
    }
    if (m_observer) {
        m_observer->treeDidReset();
        m_observer->selectionChanged();
    }
    notifyControls();
}

// Reads a group's members once. The node is marked loaded before the checks, so a food row or an
// item without a data manager is never asked again. An empty group sends no insert notification;
// otherwise rows 0 to count-1 are announced before they are added.
void FoodListViewController::ensureChildren(Node& node) {
    if (node.m_loaded) return;
    node.m_loaded = true;
    if (!node.m_item || node.m_item->isLeaf() || !node.m_item->originatingDataManager()) return;
    // children() reads through the item's data manager, which is the one the tree came from.
    const std::vector<VTFoodItemPtr> items = node.m_item->children();
    if (items.empty()) return;
    if (m_observer) m_observer->rowsWillInsert(node, 0, static_cast<int>(items.size()) - 1);
    int row = 0;
    for (const auto& item : items) {
        auto child = std::make_unique<Node>();
        child->m_item = item;
        child->m_parent = &node;
        child->m_row = row++;
        node.m_children.push_back(std::move(child));
    }
    if (m_observer) m_observer->rowsDidInsert();
}

// Follows a path of row numbers from the root, reading each group on the way as needed. An empty
// path gives the root, and any row out of range gives nullptr.
FoodListViewController::Node* FoodListViewController::nodeAt(const IndexPath& path) {
    Node* node = m_root.get();
    for (int row : path) {
        ensureChildren(*node);
        node = node->child(row);
        if (!node) return nullptr;
    }
    return node;
}

// Collects row numbers walking up to the root (the only node without a parent) and reverses them.
// Example: row 2 inside the group at top-level row 0 gives {0, 2}, and the root gives an empty
// path.
FoodListViewController::IndexPath FoodListViewController::pathOf(const Node& node) {
    IndexPath path;
    for (const Node* n = &node; n->m_parent; n = n->m_parent)
        path.push_back(n->m_row);
    std::reverse(path.begin(), path.end());
    return path;
}

// --- Mode and search -------------------------------------------------------------------------------------

void FoodListViewController::setMode(Mode mode) {
    // Choosing the current mode again starts no search.
    if (mode == m_mode) return;
    m_mode = mode;
    updateSearch();
}

void FoodListViewController::setSearchText(const std::string& text) {
    // Same text: no new search.
    if (text == m_searchText) return;
    m_searchText = text;
    updateSearch();
}

SqlCriteria FoodListViewController::searchSQL() const {
    return foodSearchCriteria(static_cast<int>(m_mode), m_searchText);
}

// Each change of mode or text starts a search, or queues one behind the running search.
void FoodListViewController::updateSearch() {
    Log::info("Search text changed");
    startSearchThread();
    notifyControls();
}

// Hands the thread a hook that passes on the SQL of each request. startSearchThread calls this
// again after creating the thread, so a hook set before any search existed still takes effect.
void FoodListViewController::setSearchHookForTesting(std::function<void(const std::string&)> hook) {
    m_searchHook = std::move(hook);
    if (m_search) {
        auto h = m_searchHook;
        m_search->setHook(
            h ? FoodSearchThread::Hook([h](const FoodSearchThread::Request& r) { h(r.criteria.sql); })
              : FoodSearchThread::Hook());
    }
}

// One search runs at a time. A request while one runs only sets the queued flag, and
// onSearchFinished starts the newest search. The thread is created on first use; its callback
// posts the result to the main thread and drops it once the controller is gone. The request
// carries the new id and the current epoch, and the write count is noted so edits made during the
// search can be detected.
void FoodListViewController::startSearchThread() {
    if (!m_dataManager) return; // no file: the tree stays empty
    if (m_searchRunning) {
        Log::infof("Search thread already exexuting, search queued.  Current text={}", m_searchText);
        m_searchQueued = true;
        // Its results would be dropped anyway: the newer search starts as soon as it has stopped.
        m_search->interrupt();
        return;
    }
    m_searchQueued = false;
    if (!m_search) {
        std::weak_ptr<FoodListViewController*> alive = m_alive;
        m_search = std::make_unique<FoodSearchThread>([alive](FoodSearchThread::Result result) {
            MainThread::instance().post([alive, result = std::move(result)]() mutable {
                if (auto self = alive.lock())
                    (*self)->onSearchFinished(result.id, result.fileEpoch, result.ok,
                                              std::move(result.foods));
            });
        });
        setSearchHookForTesting(m_searchHook);
    }
    FoodSearchThread::Request request;
    request.id = ++m_searchID;
    request.path = m_dataManager->databasePath();
    request.fileEpoch = m_fileEpoch;
    request.criteria = searchSQL();
    m_searchRunning = true;
    ++m_searchesStarted;
    m_writesAtSearchStart = m_writes;
    m_search->start(std::move(request));
    notifyControls();
}

// Checks in order: a result from an older id or after a queued request is dropped; a result from
// an earlier file is dropped; a result read while an edit was saved is read again. Example:
// m_writes was 5 at start and a field save made it 6, so the search runs once more.
void FoodListViewController::onSearchFinished(std::uint64_t id, std::uint64_t epoch, bool ok,
                                              std::vector<VTFoodItemPtr> foods) {
    if (id != m_searchID || !m_searchRunning) return;
    m_searchRunning = false;
    if (m_searchQueued) {
        // The text or mode changed while this search ran: its results are stale.
        Log::info("Doing queued search");
        startSearchThread();
        return;
    }
    if (epoch != m_fileEpoch || !m_dataManager) {
        // The file was reloaded, switched or closed meanwhile; reloadData has shown what is current.
        notifyControls();
        return;
    }
    if (m_writes != m_writesAtSearchStart) {
        // An edit was saved while the search read: it may have read the old values.
        startSearchThread();
        return;
    }
    // A failed search shows an empty tree, with no alert.
    if (!ok) foods.clear(); // a condition the database refused shows an empty tree, without an alert
    // ensureChildren reads a group's members only through the item's data manager, so search
    // results need it set before their groups can be opened.
    for (auto& item : foods)
        item->setOriginatingDataManager(m_dataManager);
    refreshTree(std::move(foods));
    Log::info("showSearch ending");
}

// --- Selection and editing ---------------------------------------------------------------------------------

void FoodListViewController::notifyControls() {
    if (m_observer) m_observer->controlsChanged();
}

// Moving to another row saves the edit in progress on the old one before the selection changes.
void FoodListViewController::selectNode(Node* node) {
    if (node == m_selected) return;
    if (m_isEditing) {
        disableEdit();
        m_isEditing = false;
    }
    m_selected = node;
    if (m_observer) m_observer->selectionChanged();
    notifyControls();
}

// Without a selection editing is forced off. disableEdit runs while the flag still holds its old
// value, so turning editing off saves the edit that was on.
void FoodListViewController::setIsEditing(bool editing) {
    if (m_selected) {
        if (editing)
            enableEdit();
        else
            disableEdit();
        m_isEditing = editing;
    } else {
        m_isEditing = false;
    }
    notifyControls();
}

void FoodListViewController::enableEdit() {
    // The widgets show the edit button's title and the editable fields from isEditing().
}

void FoodListViewController::disableEdit() {
    // Only an edit in progress is saved and shared: leaving a row that was merely looked at must not
    // stamp it as changed or send it to the sharing server.
    if (!m_isEditing || !m_selected) return;
    const VTFoodItemPtr item = m_selected->m_item;
    if (saveFood(*m_selected)) FoodSharing::shareEditedFood(item);
}

// Drops the edit flag without calling disableEdit, so nothing is saved or shared.
void FoodListViewController::cancelEdit() {
    m_isEditing = false;
    notifyControls();
}

// Takes a fresh data manager from the source and gives it only if it is the one the tree was built
// from; otherwise it logs and gives nullptr, and the caller writes nothing.
std::shared_ptr<VTDataManager> FoodListViewController::writableDataManager() const {
    auto current = m_source ? m_source() : nullptr;
    if (!current || current != m_dataManager) {
        Log::warn("Food list: the data file changed under the list; nothing was saved");
        return nullptr;
    }
    return current;
}

// The write count rises before the save and whether or not it succeeds, so a search running across
// any attempted write is read again.
bool FoodListViewController::storeItem(VTFoodItem& item) {
    auto dm = writableDataManager();
    if (!dm) {
        showRefusal("The food was not saved",
                    "The data file was closed or replaced; the food list shows the current file again.");
        return false;
    }
    ++m_writes;
    return dm->saveFood(item); // a failure is shown by the data manager
}

// The row is redrawn even when the save failed.
bool FoodListViewController::saveFood(Node& node) {
    if (!node.m_item) return false;
    const bool ok = storeItem(*node.m_item);
    if (m_observer) m_observer->rowChanged(node);
    return ok;
}

// A name can always be edited; every other field only on a food row, so a group can only be
// renamed.
bool FoodListViewController::isEditable(const VTFoodItem& item, Field field) {
    if (field == Field::Desc) return true;
    return item.isLeaf();
}

const char* FoodListViewController::fieldLabel(Field field) {
    switch (field) {
    case Field::Desc:
        return "Name";
    case Field::ServingDesc:
        return "Serving";
    case Field::Servings:
        return "Servings";
    case Field::Calories:
        return "Calories";
    case Field::Fatcal:
        return "Calories from fat";
    case Field::Totfat:
        return "Total fat";
    case Field::Satfat:
        return "Saturated fat";
    case Field::Cholesterol:
        return "Cholesterol";
    case Field::Sodium:
        return "Sodium";
    case Field::Carbs:
        return "Carbohydrates";
    case Field::Fiber:
        return "Fiber";
    case Field::Sugars:
        return "Sugars";
    case Field::Protein:
        return "Protein";
    case Field::Favorite:
        return "Favorite";
    }
    return "";
}

// The raw text for an edit field or a refusal message; Favorite reads "1" or "0", numbers go
// through plainNumber.
std::string FoodListViewController::fieldText(const VTFoodItem& item, Field field) {
    if (field == Field::Desc) return item.foodDesc.value_or("");
    if (field == Field::ServingDesc) return item.servingDesc.value_or("");
    if (field == Field::Favorite) return item.isFavorite ? "1" : "0";
    return plainNumber(*numberField(item, field));
}

std::string FoodListViewController::fieldDisplayText(const VTFoodItem& item, Field field) {
    if (field == Field::Desc || field == Field::ServingDesc || field == Field::Favorite)
        return fieldText(item, field);
    if (!item.isLeaf()) return {};
    const double value = *numberField(item, field);
    switch (field) {
    case Field::Calories:
    case Field::Fatcal:
    case Field::Cholesterol:
    case Field::Sodium:
        return Locale::instance().formatNumber("%.0f", value);
    case Field::Servings:
        return plainNumber(value);
    default:
        return Locale::instance().formatNumber("%.1f", value);
    }
}

// Validates the text, compares it with the stored value, and only on a real change selects the
// row, turns editing on, writes the value and saves it. Returns false when the field cannot be
// edited, the value is refused or the save fails.
bool FoodListViewController::setFieldValue(Node& node, Field field, const std::string& text) {
    if (!node.m_item || !isEditable(*node.m_item, field)) return false;
    VTFoodItem& item = *node.m_item;
    const std::string value = trimmed(text);

    // Check first: a refused value changes nothing, not even the edit mode.
    std::optional<double> number;
    std::optional<bool> flag;
    if (field == Field::Desc && value.empty()) {
        showRefusal("A food needs a name", fmt::format("The name stays \"{}\".", item.foodDesc.value_or("")));
        return false;
    }
    // ServingDesc gives no number field, so it takes any text, even empty.
    if (field == Field::Favorite) {
        flag = parseFlag(value);
        if (!flag) return false;
    } else if (numberField(item, field)) {
        number = Locale::instance().parseNumber(value);
        const bool isServings = field == Field::Servings;
        // Servings must be above 0 and at most 10000, nutrients from 0 to 100000, and infinity or
        // NaN never fit. Example: "0" servings or "-1" calories is refused and the field keeps its
        // value.
        const bool fits = number && std::isfinite(*number) &&
                          (isServings ? *number > 0 && *number <= kLargestServings
                                      : *number >= 0 && *number <= kLargestNutrient);
        if (!fits) {
            showRefusal(fmt::format("\"{}\" is not a valid value for {}", value, fieldLabel(field)),
                        fmt::format("{} must be a number {}; it stays {}.", fieldLabel(field),
                                    isServings ? "above 0 and up to 10000" : "from 0 to 100000",
                                    fieldText(item, field)));
            return false;
        }
    }
    bool changed;
    switch (field) {
    case Field::Desc:
        changed = value != item.foodDesc.value_or("");
        break;
    case Field::ServingDesc:
        changed = value != item.servingDesc.value_or("");
        break;
    case Field::Favorite:
        changed = *flag != item.isFavorite;
        break;
    default:
        changed = *number != *numberField(item, field);
        break;
    }
    // Retyping the current value counts as success and leaves selection, edit mode and the file
    // alone.
    if (!changed) return true;

    // Selecting a different row saves that row's edit in progress first.
    if (m_selected != &node) selectNode(&node);
    if (!m_isEditing) setIsEditing(true);

    // A copy of the whole item, so a failed save can restore it.
    const VTFoodItem before = item;
    switch (field) {
    case Field::Desc:
        item.foodDesc = value;
        break;
    case Field::ServingDesc:
        item.servingDesc = value;
        break;
    case Field::Favorite:
        item.isFavorite = *flag;
        break;
    default:
        *numberField(item, field) = *number;
        break;
    }
    if (!storeItem(item)) {
        // The list keeps showing what the file holds.
        item = before;
        if (m_observer) m_observer->rowChanged(node);
        return false;
    }
    if (m_observer) m_observer->rowChanged(node);
    // Other rows showing the same record are given the new values.
    updateCopiesOf(node);
    return true;
}

// Walks all children read so far, recursively, and copies the edited item into every other row
// whose item has the same record id, redrawing each one. Groups not yet opened are skipped; they
// read fresh values when opened.
void FoodListViewController::updateCopiesOf(const Node& node) {
    const VTFoodItemPtr& item = node.m_item;
    auto visit = [&](const auto& self, Node& n) -> void {
        for (auto& child : n.m_children) {
            if (child.get() != &node && child->m_item && child->m_item->recID == item->recID) {
                *child->m_item = *item;
                if (m_observer) m_observer->rowChanged(*child);
            }
            self(self, *child);
        }
    };
    visit(visit, *m_root);
}

// --- New and delete ---------------------------------------------------------------------------------------

bool FoodListViewController::newItemButtonsVisible() const {
    // New foods and groups are offered only in the all-foods mode, with a file open and nutrition
    // info shown.
    return m_showNutritionInfo && m_mode == Mode::AllFoods && m_dataManager != nullptr;
}

// Clamps the position into 0 to childCount, inserts, and renumbers every later row. A new food
// counts as read; a new group stays unread so opening it reads its members from the file.
FoodListViewController::Node* FoodListViewController::insertNode(Node& parent, int position,
                                                                 VTFoodItemPtr item) {
    position = std::clamp(position, 0, parent.childCount());
    if (m_observer) m_observer->rowsWillInsert(parent, position, position);
    auto node = std::make_unique<Node>();
    node->m_item = std::move(item);
    node->m_parent = &parent;
    node->m_loaded = node->m_item->isLeaf();
    Node* raw = node.get();
    parent.m_children.insert(parent.m_children.begin() + position, std::move(node));
    for (int i = position; i < parent.childCount(); ++i)
        parent.m_children[static_cast<size_t>(i)]->m_row = i;
    if (m_observer) m_observer->rowsDidInsert();
    return raw;
}

// Removes a row and hands it back to the caller, who owns it. The selection and edit flag are
// cleared when the selected row is this one or lies inside it, and the rows after it are
// renumbered.
std::unique_ptr<FoodListViewController::Node> FoodListViewController::detachNode(Node& node) {
    Node& parent = *node.m_parent;
    const int row = node.m_row;
    // The selection must never point into a removed row.
    for (const Node* n = m_selected; n; n = n->m_parent)
        if (n == &node) {
            m_selected = nullptr;
            m_isEditing = false;
            break;
        }
    if (m_observer) m_observer->rowWillRemove(parent, row);
    auto owned = std::move(parent.m_children[static_cast<size_t>(row)]);
    parent.m_children.erase(parent.m_children.begin() + row);
    for (int i = row; i < parent.childCount(); ++i)
        parent.m_children[static_cast<size_t>(i)]->m_row = i;
    owned->m_parent = nullptr;
    if (m_observer) m_observer->rowDidRemove();
    return owned;
}

// Placement: with no selection the new item goes first at the top level; with a group selected,
// first inside it; with a food selected, into the food's group at the food's row, just above it. A
// group gets a fresh child number from the data manager, a food gets 0. It is saved before it is
// shown, so a failed save leaves the tree unchanged.
FoodListViewController::Node* FoodListViewController::newItem(NewItemKind kind) {
    if (!newItemButtonsVisible()) return nullptr;
    // Saves an edit in progress before the new row takes the selection.
    setIsEditing(false);
    auto dm = writableDataManager();
    if (!dm) return nullptr;

    auto item = std::make_shared<VTFoodItem>();
    if (kind == NewItemKind::Group) {
        item->childCat = dm->getNewFoodChildCat();
        item->foodDesc = "New group";
    } else {
        item->childCat = 0;
        item->foodDesc = "New food";
    }
    Node* parent = m_root.get();
    int position = 0;
    if (Node* s = m_selected; !s) {
        item->parentCat = VTFoodItem::kTopLevel;
    } else if (s->isGroup()) {
        item->parentCat = s->m_item->childCat;
        // Read the group's members first, so that the new one is not read again as one of them.
        ensureChildren(*s);
        parent = s;
    } else {
        item->parentCat = s->m_item->parentCat;
        parent = s->m_parent;
        position = s->m_row;
    }
    if (!storeItem(*item)) return nullptr;
    Node* node = insertNode(*parent, position, item);
    selectNode(node);
    setIsEditing(true);
    if (m_observer) m_observer->focusDescriptionField();
    return node;
}

// Asks with text chosen by mode and row kind, with Cancel as the default button, and deletes only
// on Delete.
bool FoodListViewController::deleteSelected() {
    if (!m_selected || !m_selected->m_item) return false;
    const VTFoodItemPtr item = m_selected->m_item;
    const std::string name = item->foodDesc.value_or("");
    Alert alert;
    if (m_mode == Mode::SavedMeals && !item->isLeaf()) {
        alert.message = "Delete Meal";
        alert.informativeText = fmt::format("Permanently remove the saved meal \"{}\"?", name);
    } else if (m_mode == Mode::SavedMeals) {
        alert.message = "Remove food from saved meal";
        alert.informativeText = fmt::format("Permanently remove \"{}\" from this saved meal?", name);
    } else if (!item->isLeaf()) {
        alert.message = "Delete Group";
        alert.informativeText = fmt::format("Permanently remove \"{}\" from the food reference database?\n\n"
                                            "This will also delete any foods within this group.",
                                            name);
    } else {
        alert.message = "Delete Food";
        alert.informativeText =
            fmt::format("Permanently remove \"{}\" from the food reference database?", name);
    }
    alert.defaultButton = "Cancel";
    alert.alternateButton = "Delete";
    if (Ui::instance().runAlert(alert).button != AlertButton::Alternate) return false;

    auto dm = writableDataManager();
    if (!dm) return false;
    // What goes with it, so that no row elsewhere in the tree keeps showing a deleted food.
    std::vector<int> removed{item->recID};
    if (!item->isLeaf()) {
        std::set<int> groupsSeen;
        auto collect = [&](const auto& self, int childCat) -> void {
            if (!groupsSeen.insert(childCat).second) return;
            for (const auto& member : dm->loadFoods("ParentCat=?", {childCat})) {
                removed.push_back(member->recID);
                if (!member->isLeaf()) self(self, member->childCat);
            }
        };
        collect(collect, item->childCat);
    }
    ++m_writes;
    // A failed delete is reported through the data manager and the tree is left unchanged.
    if (!dm->deleteFood(*item)) {
        dm->checkForErrors();
        return false;
    }
    // Read before detachNode, which clears m_selected.
    Node* parent = m_selected->m_parent;
    const int row = m_selected->m_row;
    // The parent row goes too when it shows one of the removed items (a loop in a file from elsewhere).
    const std::set<int> removedSet(removed.begin(), removed.end());
    bool parentGoes = false;
    // When an ancestor row is among the removed records, removeRowsOf frees it too, so parent is
    // not used afterwards.
    for (const Node* n = parent; n && !n->isRoot(); n = n->m_parent)
        parentGoes = parentGoes || removedSet.count(n->m_item->recID) > 0;
    m_isEditing = false;
    detachNode(*m_selected);
    // Removes every other row, anywhere in the tree, that shows one of the removed records.
    removeRowsOf(removed, nullptr);
    Node* next = nullptr;
    // The next selection is the row that moved up into the deleted row's place; failing that, the
    // group that held it. At the top level with no row left, nothing is selected.
    if (!parentGoes) {
        next = parent->child(row);
        if (!next && !parent->isRoot()) next = parent;
    }
    selectNode(next);
    // detachNode has already cleared m_selected, so selectNode(nullptr) returns early and the
    // observer would otherwise not hear of the change.
    if (m_observer && !next) m_observer->selectionChanged();
    if (m_observer && m_selected) m_observer->expandSelection();
    notifyControls();
    return true;
}

// Goes from the last child to the first, so detaching a row never shifts the ones still to be
// visited. A removed row's subtree is not searched, and keep, when set, stays.
void FoodListViewController::removeRowsOf(const std::vector<int>& recIDs, const Node* keep) {
    const std::set<int> ids(recIDs.begin(), recIDs.end());
    auto visit = [&](const auto& self, Node& n) -> void {
        for (int i = n.childCount() - 1; i >= 0; --i) {
            Node& child = *n.m_children[static_cast<size_t>(i)];
            if (&child != keep && child.m_item && ids.count(child.m_item->recID))
                detachNode(child);
            else
                self(self, child);
        }
    };
    visit(visit, *m_root);
}

// --- Picker
// ----------------------------------------------------------------------------------------------------

bool FoodListViewController::hasContextMenu(const Node& node) const {
    // Needs a delegate. In the saved-meals mode every row has the menu; otherwise only food rows
    // have it.
    if (!m_delegate || !node.m_item) return false;
    return m_mode == Mode::SavedMeals || node.m_item->isLeaf();
}

void FoodListViewController::addToMeal(const Node& node) {
    if (!hasContextMenu(node)) return;
    m_delegate->addFoodToMeal(node.m_item);
}

// One-way: asking to show does nothing, and once hidden the info stays hidden, which also hides
// the new item buttons.
void FoodListViewController::setShowNutritionInfo(bool show) {
    if (show) return;
    m_showNutritionInfo = false;
    notifyControls();
}

// --- Drag and drop
// -------------------------------------------------------------------------------------------

std::string FoodListViewController::dragIndexPath(const Node& node) const {
    std::string text = fmt::format("{}:{}:", static_cast<long>(::getpid()), m_treeID);
    const IndexPath path = pathOf(node);
    for (size_t i = 0; i < path.size(); ++i)
        text += (i ? "." : "") + std::to_string(path[i]);
    return text;
}

namespace {

// The index path of a drag from this tree; none for a drag from elsewhere (another tree or program, the
// meal table's empty entry).
std::optional<FoodListViewController::IndexPath> ownPath(std::string_view data, long pid, int treeID) {
    // Parses text made by dragIndexPath, but only when its process and tree id are this one's.
    // Example: "1234:1:0.3" gives {0, 3}. An empty path, a negative row, a non-number or a
    // separator other than "." gives none, and the drag is then treated as coming from elsewhere.
    const std::string prefix = fmt::format("{}:{}:", pid, treeID);
    if (data.substr(0, prefix.size()) != prefix) return std::nullopt;
    data.remove_prefix(prefix.size());
    FoodListViewController::IndexPath path;
    while (!data.empty()) {
        int row = -1;
        const auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), row);
        if (ec != std::errc() || row < 0) return std::nullopt;
        path.push_back(row);
        data.remove_prefix(static_cast<size_t>(end - data.data()));
        if (!data.empty()) {
            if (data.front() != '.') return std::nullopt;
            data.remove_prefix(1);
        }
    }
    if (path.empty()) return std::nullopt;
    return path;
}

} // namespace

// True when the moved group is the target group or one of its ancestors, so the move would put it
// inside itself. The walk stops at the top level, the saved-meals parent or 0.
bool FoodListViewController::groupContains(int groupChildCat, int targetParentCat) {
    // Walks up from the target group through the file (a search shows rows out of their places, so the
    // tree's paths cannot tell), looking for the moved group.
    std::set<int> seen;
    int group = targetParentCat;
    while (group != VTFoodItem::kTopLevel && group != VTFoodItem::kSavedMealParent && group != 0) {
        if (group == groupChildCat) return true;
        if (!seen.insert(group).second) return true; // a loop in the file: refuse rather than add to it
        // One holder is enough: the walk follows the first item whose child number is this group,
        // and a group with no holder ends it.
        const auto holders = m_dataManager->loadFoods("ChildCat=? LIMIT 1", {group});
        if (holders.empty()) return false;
        group = holders.front()->parentCat;
    }
    return false;
}

// Works out whether and how a drop can be done without changing anything; every refusal returns a
// plan whose operation is None. Drops are accepted only in the all-foods mode with a file open. A
// drop on the root means the top level.
FoodListViewController::DropPlan FoodListViewController::planDrop(std::string_view archive,
                                                                  std::string_view indexPath, Node* dropItem,
                                                                  int childIndex) {
    DropPlan plan;
    if (m_mode != Mode::AllFoods || !m_dataManager) return plan;
    if (dropItem == m_root.get()) dropItem = nullptr;
    if (dropItem && !dropItem->m_item) return plan;
    // Onto a food: a food holds nothing, and a row put under it would show what the file does not hold.
    if (dropItem && dropItem->m_item->isLeaf()) return plan;

    auto dropped = VTFoodItem::unarchive(archive);
    if (!dropped) return plan;

    plan.targetParent = dropItem ? dropItem : m_root.get();
    // A negative index, a drop onto a group row itself, puts the item first inside it.
    plan.position = childIndex < 0 ? 0 : childIndex;
    plan.newParentCat = dropItem ? dropItem->m_item->childCat : VTFoodItem::kTopLevel;

    if (const auto source = ownPath(indexPath, static_cast<long>(::getpid()), m_treeID)) {
        Node* node = m_root.get();
        // Plain child() with no reading: the dragged row was on show, so its path is already read;
        // a path that no longer fits refuses the drop.
        for (int row : *source) {
            node = node->child(row);
            if (!node) return plan;
        }
        // The row must still be the dragged food (the tree may have been refreshed during the drag).
        if (!node->m_item || node->m_item->recID != dropped->recID) return plan;
        IndexPath target = dropItem ? pathOf(*dropItem) : IndexPath{};
        target.push_back(plan.position);
        // Dropping a row back onto its own place does nothing.
        if (*source == target) return plan;
        if (source->size() < target.size() && std::equal(source->begin(), source->end(), target.begin()))
            return plan; // a group into itself or below itself
        const VTFoodItem& item = *node->m_item;
        // The order of rows within a group is not saved, so a drop into the same group changes
        // nothing in the file and is refused.
        if (plan.newParentCat == item.parentCat) return plan;
        // A saved meal stays a saved meal: moved into a group it would become an ordinary group.
        if (item.parentCat == VTFoodItem::kSavedMealParent) return plan;
        if (!item.isLeaf() && groupContains(item.childCat, plan.newParentCat)) return plan;
        plan.item = node->m_item;
        plan.source = node;
        plan.operation = DropOperation::Move;
        return plan;
    }
    // From outside (the meal table): a copy of a food. A group's number would then be shared by two
    // groups, each showing, and deleting, the other's members.
    if (!dropped->isLeaf()) return plan;
    if (plan.newParentCat == dropped->parentCat) return plan;
    plan.item = dropped;
    plan.operation = DropOperation::Copy;
    return plan;
}

FoodListViewController::DropOperation FoodListViewController::validateDrop(std::string_view archive,
                                                                           std::string_view indexPath,
                                                                           Node* dropItem, int childIndex) {
    return planDrop(archive, indexPath, dropItem, childIndex).operation;
}

// Builds the plan again rather than trusting validateDrop, since the tree may have changed in
// between. An edit in progress is saved first.
bool FoodListViewController::acceptDrop(std::string_view archive, std::string_view indexPath, Node* dropItem,
                                        int childIndex) {
    DropPlan plan = planDrop(archive, indexPath, dropItem, childIndex);
    if (plan.operation == DropOperation::None) return false;
    if (m_isEditing) {
        disableEdit();
        m_isEditing = false;
    }
    // Read the target's members before the move, so that the moved food is not read in again.
    ensureChildren(*plan.targetParent);
    VTFoodItem& item = *plan.item;
    if (plan.operation == DropOperation::Copy) {
        // A new row of the food database: a meal line's number is a key of the Meals table, and a sync
        // identity belongs to one row only.
        item.recID = 0;
        item.isFavorite = false;
        item.source.reset();
        item.modtime.reset();
    }
    const int oldParentCat = item.parentCat;
    item.parentCat = plan.newParentCat;
    // On a failed save the parent is restored; a copy's other reset fields stay changed only on
    // its unarchived item, which is discarded.
    if (!storeItem(item)) {
        item.parentCat = oldParentCat;
        return false;
    }
    int position = plan.position;
    if (plan.source) {
        // Within one parent, taking out a row above the target shifts the target up by one.
        // Example: a row at row 1 dropped at position 4 goes to row 3 once it is detached.
        if (plan.source->m_parent == plan.targetParent && plan.source->m_row < position) --position;
        auto moved = detachNode(*plan.source);
        position = std::clamp(position, 0, plan.targetParent->childCount());
        if (m_observer) m_observer->rowsWillInsert(*plan.targetParent, position, position);
        moved->m_parent = plan.targetParent;
        plan.targetParent->m_children.insert(plan.targetParent->m_children.begin() + position,
                                             std::move(moved));
        for (int i = position; i < plan.targetParent->childCount(); ++i)
            plan.targetParent->m_children[static_cast<size_t>(i)]->m_row = i;
        if (m_observer) m_observer->rowsDidInsert();
        // Rows of its old group elsewhere in the tree no longer hold it.
        Node* movedNode = plan.targetParent->child(position);
        // Removes other rows of the moved food that sit under a group which is no longer its
        // group. Top-level rows stay, as search results show foods there whatever their group.
        auto visit = [&](const auto& self, Node& n) -> void {
            for (int i = n.childCount() - 1; i >= 0; --i) {
                Node& child = *n.m_children[static_cast<size_t>(i)];
                if (&child != movedNode && child.m_item && child.m_item->recID == item.recID && !n.isRoot() &&
                    n.m_item->childCat != item.parentCat)
                    detachNode(child);
                else
                    self(self, child);
            }
        };
        visit(visit, *m_root);
    } else {
        // A copy gets a new row at the drop position; nothing else in the tree shows it.
        insertNode(*plan.targetParent, position, plan.item);
    }
    // Redraws the target group's row; the top level has no row of its own.
    if (m_observer && !plan.targetParent->isRoot()) m_observer->rowChanged(*plan.targetParent);
    notifyControls();
    return true;
}

} // namespace vantrel
