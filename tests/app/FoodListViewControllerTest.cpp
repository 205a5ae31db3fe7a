// The food list: loading, the word search and its queueing on the search thread, editing with
// validation and sharing, new items, deleting, moves by drag and drop, the picker, and the reload.
#include "app/FoodListViewController.h"

#include "app/FoodSearchThread.h"
#include "platform/HttpClient.h"
#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "sql/SqlConnection.h"
#include "store/VTDataManager.h"
#include "support/TestEnvironment.h"
#include "transfer/FoodSharing.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace vantrel::test {
namespace {

using Field = FoodListViewController::Field;
using Mode = FoodListViewController::Mode;
using Node = FoodListViewController::Node;
using DropOperation = FoodListViewController::DropOperation;

// Counts what the widgets would hear, and checks that the changes come in pairs.
class RecordingObserver : public FoodListViewController::Observer {
public:
    // Each will-call raises open and its matching did-call lowers it, so open is back at zero only
    // when every notification was closed by its partner; TearDown checks exactly that.
    void treeWillReset() override { ++open; }
    void treeDidReset() override {
        --open;
        ++resets;
    }
    // The range is inclusive, so first=2 and last=4 adds three rows to inserted.
    void rowsWillInsert(const Node&, int first, int last) override {
        ++open;
        inserted += last - first + 1;
    }
    void rowsDidInsert() override { --open; }
    // Counts one per removed row; the row index is not kept.
    void rowWillRemove(const Node&, int) override {
        ++open;
        ++removed;
    }
    void rowDidRemove() override { --open; }
    // NewItemsArePlacedByTheSelection expects exactly one such request after its first new item.
    void focusDescriptionField() override { ++focused; }
    int open = 0, resets = 0, inserted = 0, removed = 0, focused = 0;
};

// Setting this delegate is what turns the list into a picker: without one, hasContextMenu is false
// even for a food. Items passed to addFoodToMeal are kept in call order.
class RecordingDelegate : public FoodListViewControllerDelegate {
public:
    void addFoodToMeal(const VTFoodItemPtr& item) override { added.push_back(item); }
    std::vector<VTFoodItemPtr> added;
};

// Records food sharing uploads and answers each with a shared number.
class SharingServer final : public HttpClient {
public:
    // Only post is recorded; the two reads answer with a default response.
    HttpResponse get(const std::string&, double) override { return {}; }
    HttpResponse getToFile(const std::string&, const std::string&, double, std::uint64_t) override {
        return {};
    }
    // Locked because uploads can finish on a thread other than the test's. The reply body "4711"
    // is what the sharing test later finds stored as the food's masterID.
    HttpResponse post(const std::string&, const std::string&, const std::string& body, double) override {
        std::lock_guard lock(m_lock);
        m_bodies.push_back(body);
        return {200, "4711", {}};
    }
    // Returns a copy under the lock, so the test can read while an upload may still add a body.
    std::vector<std::string> bodies() const {
        std::lock_guard lock(m_lock);
        return m_bodies;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_bodies;
};

// Holds the searches back until released (a slow search).
class SearchGate {
public:
    // Runs on the search thread through the search hook. It records the SQL, wakes
    // waitForSearches, then blocks until open() is called or twenty seconds pass. This keeps the
    // search running while the test types, reloads or closes the file.
    void operator()(const std::string& sql) {
        std::unique_lock lock(m_lock);
        m_seen.push_back(sql);
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }
    // Releases the search held now, and every later one, since m_open is never set back.
    void open() {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits at most ten seconds for n searches to reach the hook. It returns false on timeout, so
    // an ASSERT fails instead of the test hanging.
    bool waitForSearches(size_t n) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_seen.size() >= n; });
    }
    // A copy taken under the lock, safe to index after the searches go on.
    std::vector<std::string> seen() {
        std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_seen;
    // Once true it stays true, so after open() searches pass the gate without waiting.
    bool m_open = false;
};

class FoodListViewControllerTest : public ::testing::Test {
protected:
    // Prefs and locale are set before the file is opened. The queued main thread means work posted
    // to the main thread runs only when the test drains it. The list reads its data manager
    // through a lambda returning current, so a test closes or swaps the file by assigning current.
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        mainThread = std::make_shared<QueuedMainThread>();
        MainThread::setInstance(mainThread);
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
        current = dm;
        list = std::make_unique<FoodListViewController>([this] { return current; });
        list->setObserver(&observer);
        list->loadView();
    }
    // The list is destroyed before the drain, so callbacks still queued run with no list to
    // deliver to. Global instances are cleared next. A nonzero open means a will-notification
    // never got its did.
    void TearDown() override {
        list.reset();
        mainThread->drain();
        FoodSharing::setOpenDataManagerSource(nullptr);
        HttpClient::setInstance(nullptr);
        MainThread::setInstance(nullptr);
        Locale::setInstance(nullptr);
        EXPECT_EQ(observer.open, 0);
    }

    // Runs the main thread's queue until the search has ended (fails after ten seconds).
    void waitForSearch() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Search results reach the list only through the main-thread queue, so the loop drains it
        // until the search ends. The 2 ms sleep keeps the poll from spinning, and the deadline is
        // ten seconds.
        while (list->searchRunning() && std::chrono::steady_clock::now() < until) {
            mainThread->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(list->searchRunning()) << "the search did not end";
    }
    // Sets the mode before the text, so the search that the text starts already runs in that mode.
    void search(const std::string& text, Mode mode = Mode::AllFoods) {
        list->setMode(mode);
        list->setSearchText(text);
        waitForSearch();
    }
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        for (int i = 0; i < list->root().childCount(); ++i)
            names.push_back(list->root().child(i)->item()->foodDesc.value_or(""));
        return names;
    }
    Node* shownRow(const std::string& name) {
        for (int i = 0; i < list->root().childCount(); ++i)
            if (list->root().child(i)->item()->foodDesc == name) return list->root().child(i);
        return nullptr;
    }
    // Reads the file directly, not the tree. It gives nullptr unless exactly one row matches, so a
    // deleted food reads as null.
    VTFoodItemPtr stored(int recID) {
        auto rows = dm->loadFoods("RecID=?", {recID});
        return rows.size() == 1 ? rows.front() : nullptr;
    }
    // Counts rows in the file matching an SQL condition; "1=1" counts every food.
    int count(const std::string& criteria, const SqlArgs& args = {}) {
        return static_cast<int>(dm->loadFoods(criteria, args).size());
    }
    // A group "Zyx snacks" at the top level holding a group "Zyx crisps" holding two foods, and a lone
    // top-level food "Zucchini bread".
    void addSnackGroups() {
        // Nesting is the ParentCat/ChildCat link: crisps gets snacks' new ChildCat as its
        // ParentCat, and the two foods get crisps' ChildCat.
        snacks = std::make_shared<VTFoodItem>();
        snacks->foodDesc = "Zyx snacks";
        snacks->parentCat = VTFoodItem::kTopLevel;
        snacks->childCat = dm->getNewFoodChildCat();
        ASSERT_TRUE(dm->saveFood(*snacks));
        crisps = std::make_shared<VTFoodItem>();
        crisps->foodDesc = "Zyx crisps";
        crisps->parentCat = snacks->childCat;
        crisps->childCat = dm->getNewFoodChildCat();
        ASSERT_TRUE(dm->saveFood(*crisps));
        // These two get no ChildCat of their own, so they are foods rather than groups; carbs is
        // 15 for both.
        for (const char* name : {"Zyx potato crisps", "Zyx corn crisps"}) {
            VTFoodItem food;
            food.foodDesc = name;
            food.parentCat = crisps->childCat;
            food.carbs = 15;
            ASSERT_TRUE(dm->saveFood(food));
        }
        bread = std::make_shared<VTFoodItem>();
        bread->foodDesc = "Zucchini bread";
        bread->parentCat = VTFoodItem::kTopLevel;
        ASSERT_TRUE(dm->saveFood(*bread));
        // The tree was filled in SetUp before these rows existed; reloading shows them.
        list->reloadData();
    }

    TestEnvironment env;
    std::shared_ptr<QueuedMainThread> mainThread;
    std::shared_ptr<VTDataManager> dm;
    // Kept apart from dm so a test can make the list see no file (nullptr) or another file, while
    // dm still reads the original.
    std::shared_ptr<VTDataManager> current;
    RecordingObserver observer;
    std::unique_ptr<FoodListViewController> list;
    // Set only by addSnackGroups; null in tests that do not call it.
    VTFoodItemPtr snacks, crisps, bread;
};

// --- Loading and search ----------------------------------------------------------------------------------

TEST_F(FoodListViewControllerTest, ShowsTheTopLevelSortedAndReadsAGroupOnlyWhenAskedFor) {
    // Top-level rows are those with ParentCat -1, the value new top-level items get in
    // NewItemsArePlacedByTheSelection.
    EXPECT_EQ(list->root().childCount(), count("ParentCat=-1"));
    const auto names = shownNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    Node* dairy = shownRow("Dairy and Egg Products");
    ASSERT_TRUE(dairy);
    // Groups start empty and unread; ensureChildren reads the members and reports them through
    // rowsWillInsert.
    EXPECT_FALSE(dairy->childrenLoaded());
    EXPECT_EQ(dairy->childCount(), 0);
    list->ensureChildren(*dairy);
    EXPECT_EQ(dairy->childCount(), count("ParentCat=?", {dairy->item()->childCat}));
    // This holds only because the initial load reported a tree reset rather than inserts, leaving
    // ensureChildren as the sole source of inserts.
    EXPECT_EQ(observer.inserted, dairy->childCount());
    // The path names the same row.
    EXPECT_EQ(list->nodeAt(FoodListViewController::pathOf(*dairy->child(3))), dairy->child(3));
}

TEST_F(FoodListViewControllerTest, SearchesByWordsOnTheSearchThread) {
    // Captured before any search, to compare with the cases that fall back to the top level.
    const int topLevel = list->root().childCount();
    // Each case runs a full search and waits for it. The expected value is an exact row count
    // unless it is one of the two negative codes.
    struct Case {
        const char* name;
        const char* text;
        int expected; // -1: the top level; -2: more than zero, each name holding every word
    };
    // Traces: "br" has two characters and shows the top level. "ra " matches more than the cap and
    // shows exactly 2000 rows. The quote-and-percent text finds nothing, so it is matched as
    // written. In "a b c" every word is one letter, so no word is left and the top level returns.
    const Case cases[] = {
        {"two characters show the top level", "br", -1},
        {"a third character searches at any depth", "bre", -2},
        {"the words in any order", "rice brown", -2},
        {"a one-letter word is ignored", "brown rice x", -2},
        {"more than 2000 matches stop at 2000", "ra ", 2000},
        {"quotes and wildcards match as written", "50% ' OR 1=1 --", 0},
        {"no word of two characters shows the top level", "a b c", -1},
    };
    // SCOPED_TRACE names the case in any failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        search(c.text);
        const auto names = shownNames();
        // Every result, top level or search, is expected to arrive sorted by name.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        if (c.expected == -1) {
            EXPECT_EQ(list->root().childCount(), topLevel);
        } else if (c.expected == -2) {
            EXPECT_GT(names.size(), 0u);
        } else {
            EXPECT_EQ(static_cast<int>(names.size()), c.expected);
        }
    }
    // The same two words in either order must give the identical sorted list.
    search("brown rice");
    const auto brownRice = shownNames();
    search("rice brown");
    EXPECT_EQ(shownNames(), brownRice);
    // Each shown name is lowered and must contain both words, so the match ignores case and word
    // position.
    for (const auto& name : brownRice) {
        std::string lower;
        for (char ch : name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(lower.find("brown"), std::string::npos) << name;
        EXPECT_NE(lower.find("rice"), std::string::npos) << name;
    }
    // The one-letter "x" is dropped, so the rows equal the plain "brown rice" result.
    search("brown rice x");
    EXPECT_EQ(shownNames(), brownRice);
    // Search results carry the list's data manager, so that groups among them open and edits save.
    ASSERT_FALSE(brownRice.empty());
    // The first result row reports dm as its originating data manager.
    EXPECT_EQ(list->root().child(0)->item()->originatingDataManager(), dm);
}

TEST_F(FoodListViewControllerTest, FavouritesAndSavedMealsModes) {
    search("cheddar");
    ASSERT_GT(list->root().childCount(), 0);
    Node* cheese = list->root().child(0);
    const int cheeseID = cheese->item()->recID;
    // Favorite takes "1" and is saved at once, like any other cell.
    ASSERT_TRUE(list->setFieldValue(*cheese, Field::Favorite, "1"));
    auto lines = dm->loadFoods("RecID=?", {cheeseID});
    // A saved meal holding that one food, for the SavedMeals checks below.
    ASSERT_TRUE(dm->saveMeal(lines, "Cheese plate"));

    // Expecting one row shows the copied database starts with no other favourite.
    search("", Mode::Favorites);
    ASSERT_EQ(list->root().childCount(), 1);
    EXPECT_EQ(list->root().child(0)->item()->recID, cheeseID);
    // The new-item buttons are hidden outside the all-foods mode.
    EXPECT_FALSE(list->newItemButtonsVisible());

    search("", Mode::SavedMeals);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Cheese plate"});
    // A saved meal is a group row whose foods are read on demand: here its one line.
    list->ensureChildren(*list->root().child(0));
    EXPECT_EQ(list->root().child(0)->childCount(), 1);

    // In SavedMeals mode the text filters meals by name: "plate" keeps it, "pizza" leaves nothing.
    search("plate", Mode::SavedMeals);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Cheese plate"});
    search("pizza", Mode::SavedMeals);
    EXPECT_TRUE(shownNames().empty());
}

TEST_F(FoodListViewControllerTest, KeystrokesDuringASlowSearchCauseOneMoreSearchForTheFinalText) {
    auto gate = std::make_shared<SearchGate>();
    // The hook receives each search's SQL on the search thread; the gate holds it there.
    list->setSearchHookForTesting([gate](const std::string& sql) { (*gate)(sql); });
    LogCapture log;
    const int resetsBefore = observer.resets;

    // Three characters start a search, and it is then held at the gate.
    list->setSearchText("che");
    ASSERT_TRUE(gate->waitForSearches(1));
    std::string text = "che";
    // Every keystroke while the first search is held is queued rather than started, so the text
    // grows to "cheddar chee" with no new search.
    for (const char ch : std::string("ddar chee")) {
        text += ch;
        list->setSearchText(text);
        EXPECT_TRUE(list->searchQueued());
    }
    // On release the first search ends, and exactly one queued search runs for the latest text.
    gate->open();
    waitForSearch();

    // Two searches in all, not one per keystroke; the second SQL uses LIKE.
    EXPECT_EQ(list->searchesStarted(), 2);
    ASSERT_EQ(gate->seen().size(), 2u);
    EXPECT_NE(gate->seen()[1].find("LIKE"), std::string::npos);
    // The first search's results were dropped, never shown: one new tree, for the final text.
    EXPECT_EQ(observer.resets, resetsBefore + 1);
    ASSERT_GT(list->root().childCount(), 0);
    // Each row contains "cheddar", which only the final text could produce, not the first search's
    // "che".
    for (const auto& name : shownNames()) {
        std::string lower;
        for (char ch : name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(lower.find("cheddar"), std::string::npos) << name;
    }
    // The queued-search log line carries the text current at that keystroke, the last one typed.
    EXPECT_TRUE(log.contains("Search thread already exexuting, search queued.  Current text=cheddar chee"));
    EXPECT_TRUE(log.contains("Doing queued search"));
    EXPECT_TRUE(log.contains("showSearch ending"));
}

TEST_F(FoodListViewControllerTest, ASearchWaitsForAWriteOfTheMainConnectionInsteadOfFailing) {
    // Data-loading mode holds the file's write lock until it ends.
    ASSERT_TRUE(dm->setDataLoadingMode(true));
    list->setSearchText("cheddar");
    // The pause gives the search thread time to reach the lock; the drain delivers any result that
    // came early. The search must still be running, waiting rather than failing.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    mainThread->drain();
    EXPECT_TRUE(list->searchRunning());
    // Once the lock is released, the waiting search completes and shows rows.
    ASSERT_TRUE(dm->setDataLoadingMode(false));
    waitForSearch();
    EXPECT_GT(list->root().childCount(), 0);
}

TEST_F(FoodListViewControllerTest, ClosingTheListDuringASearchNeitherHangsNorDeliversToIt) {
    // The list is destroyed while its search is in progress; reset must return without waiting for
    // a hang.
    list->setSearchText("cheddar");
    list.reset();
    mainThread->drain(); // the result, if it came, finds nobody
    // A fresh list built as in SetUp searches normally, so nothing left by the old search blocks a
    // new one.
    list = std::make_unique<FoodListViewController>([this] { return current; });
    list->setObserver(&observer);
    list->loadView();
    list->setSearchText("cheddar");
    waitForSearch();
    EXPECT_GT(list->root().childCount(), 0);
}

// --- Reload
// --------------------------------------------------------------------------------------------------

TEST_F(FoodListViewControllerTest, AFileClosedUnderTheListEmptiesItAndRefusesWrites) {
    auto gate = std::make_shared<SearchGate>();
    list->setSearchHookForTesting([gate](const std::string& sql) { (*gate)(sql); });
    // The search starts on the open file and is held at the gate.
    list->setSearchText("cheddar");
    ASSERT_TRUE(gate->waitForSearches(1));

    // With current null, the reload empties the tree at once, before the held search finishes.
    current = nullptr;
    list->reloadData();
    EXPECT_EQ(list->root().childCount(), 0);
    gate->open();
    waitForSearch();
    // The search begun on the closed file shows nothing.
    EXPECT_EQ(list->root().childCount(), 0);
    // With no file, the list offers no new items, and new text starts no search.
    EXPECT_FALSE(list->newItemButtonsVisible());
    EXPECT_EQ(list->newItem(FoodListViewController::NewItemKind::Food), nullptr);
    list->setSearchText("cheese");
    EXPECT_FALSE(list->searchRunning());

    // Reopened: the list shows the file again, mode reset to all foods, the search text kept.
    current = dm;
    // Favorites is chosen before the reload, but the reload returns to all foods and reruns the
    // kept text "cheese".
    list->setMode(Mode::Favorites);
    list->reloadData();
    EXPECT_EQ(list->mode(), Mode::AllFoods);
    waitForSearch();
    // Checking "heese" accepts both "Cheese" and "cheese" in the names.
    for (const auto& name : shownNames())
        EXPECT_NE(name.find("heese"), std::string::npos) << name;
}

TEST_F(FoodListViewControllerTest, AnotherFileOpenedWithoutAReloadIsNeverWrittenThroughTheOldRows) {
    // The row's item belongs to dm. Then current points to another copy without a reload, so the
    // row and the list's file differ.
    search("cheddar");
    Node* row = list->root().child(0);
    const int id = row->item()->recID;
    const double carbs = stored(id)->carbs;
    auto other = VTDataManager::initWithFile(env.copyOfDefaultDatabase("other.vtd"), false);
    current = other;
    // The edit is refused, neither file's carbs change, and the user gets an alert.
    EXPECT_FALSE(list->setFieldValue(*row, Field::Carbs, "99"));
    EXPECT_EQ(stored(id)->carbs, carbs);
    EXPECT_EQ(other->loadFoods("RecID=?", {id}).front()->carbs, carbs);
    ASSERT_FALSE(env.ui().alerts().empty());
    EXPECT_EQ(env.ui().alerts().back().message, "The food was not saved");
}

// --- Editing ----------------------------------------------------------------------------------------------

TEST_F(FoodListViewControllerTest, CellValuesAreValidatedAndSavedAtOnce) {
    search("cheddar");
    Node* row = list->root().child(0);
    const int id = row->item()->recID;
    struct Case {
        const char* name;
        Field field;
        const char* text;
        bool accepted;
        const char* storedText; // as fieldText reads it back afterwards
    };
    // The order matters: the first case stores 12.5, and the rejected carbs cases after it expect
    // that value to remain. A null storedText means only "unchanged" is checked.
    const Case cases[] = {
        {"a number", Field::Carbs, "12.5", true, "12.5"},
        {"blanks around a number", Field::Protein, " 7 ", true, "7"},
        {"zero", Field::Fiber, "0", true, "0"},
        {"negative", Field::Carbs, "-1", false, "12.5"},
        {"not a number", Field::Carbs, "abc", false, "12.5"},
        {"an exponent", Field::Carbs, "1e3", false, "12.5"},
        {"absurdly large", Field::Calories, "1000000", false, nullptr},
        {"no servings", Field::Servings, "0", false, nullptr},
        {"servings", Field::Servings, "1.5", true, "1.5"},
        {"an empty name", Field::Desc, "   ", false, nullptr},
        {"a name trimmed", Field::Desc, "  Cheddar, mine ", true, "Cheddar, mine"},
        {"a serving", Field::ServingDesc, "1 slice", true, "1 slice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted value raises no alert; a rejected one raises exactly one and leaves the file
        // as it was.
        const size_t alerts = env.ui().alerts().size();
        const std::string before = FoodListViewController::fieldText(*stored(id), c.field);
        EXPECT_EQ(list->setFieldValue(*row, c.field, c.text), c.accepted);
        const std::string after = FoodListViewController::fieldText(*stored(id), c.field);
        if (c.accepted) {
            EXPECT_EQ(env.ui().alerts().size(), alerts);
        } else {
            EXPECT_EQ(env.ui().alerts().size(), alerts + 1);
            EXPECT_EQ(after, before);
        }
        if (c.storedText) {
            EXPECT_EQ(after, c.storedText);
        }
        // The row's own item must match the file after every case, so a refused value is not left
        // behind in the tree.
        EXPECT_EQ(FoodListViewController::fieldText(*row->item(), c.field), after);
    }
    // Editing a cell opened the row for editing.
    EXPECT_EQ(list->selectedNode(), row);
    EXPECT_TRUE(list->isEditing());
    EXPECT_STREQ(list->editButtonTitle(), "Done");

    // A group has a name only.
    list->reloadData();
    // After the reload with no search text, the first top-level row of the copied database is a
    // group.
    Node* group = list->root().child(0);
    ASSERT_TRUE(group->isGroup());
    // A group refuses nutrient fields but takes a new name, saved to the file at once.
    EXPECT_FALSE(list->setFieldValue(*group, Field::Carbs, "5"));
    EXPECT_TRUE(list->setFieldValue(*group, Field::Desc, "Renamed group"));
    EXPECT_EQ(stored(group->item()->recID)->foodDesc, "Renamed group");
}

TEST_F(FoodListViewControllerTest, FinishingTheEditOfAFoodSharesItAndOfAGroupNothing) {
    auto server = std::make_shared<SharingServer>();
    // Every post goes to SharingServer, installed as the HttpClient instance, whatever address is
    // configured.
    HttpClient::setInstance(server);
    env.settings().setString("foodSharingServer", "http://127.0.0.1:9");
    env.settings().setBool("shareFoods", true);
    addSnackGroups();
    // Drains the main queue until FoodSharing reports no running upload, then waits for it to go
    // idle, so bodies() holds every finished upload.
    auto drainUploads = [&] {
        mainThread->drainUntil([] { return FoodSharing::uploadsRunning() == 0; });
        FoodSharing::waitUntilIdle();
    };

    // A group: edited and finished, nothing sent.
    Node* group = shownRow("Zyx snacks");
    // A renamed group, with its edit finished, causes no post: groups are not shared.
    ASSERT_TRUE(list->setFieldValue(*group, Field::Desc, "Zyx snacks and crisps"));
    list->setIsEditing(false);
    drainUploads();
    EXPECT_TRUE(server->bodies().empty());

    // A food: two fields changed, sent once when the edit ends (here by another selection).
    Node* food = shownRow("Zucchini bread");
    // Two edits to a food post nothing yet; the upload waits for the edit to end.
    ASSERT_TRUE(list->setFieldValue(*food, Field::Carbs, "30"));
    ASSERT_TRUE(list->setFieldValue(*food, Field::Protein, "4"));
    EXPECT_TRUE(server->bodies().empty());
    // Selecting another row ends the food's edit and sends it once. The server's reply is then
    // stored as the food's masterID.
    list->selectNode(group);
    drainUploads();
    ASSERT_EQ(server->bodies().size(), 1u);
    EXPECT_NE(server->bodies()[0].find("Zucchini bread"), std::string::npos);
    EXPECT_EQ(stored(bread->recID)->masterID, 4711);

    // Looking at a row and moving on sends nothing; the sharing setting off sends nothing.
    list->selectNode(food);
    list->selectNode(group);
    env.settings().setBool("shareFoods", false);
    list->selectNode(food);
    list->setIsEditing(true);
    list->setIsEditing(false);
    drainUploads();
    EXPECT_EQ(server->bodies().size(), 1u);
}

TEST_F(FoodListViewControllerTest, EditModeNeedsASelectionAndCancelSavesNothing) {
    // With no selection, entering edit mode is refused and the button still reads Edit.
    list->setIsEditing(true);
    EXPECT_FALSE(list->isEditing());
    EXPECT_STREQ(list->editButtonTitle(), "Edit");
    addSnackGroups();
    list->selectNode(shownRow("Zucchini bread"));
    list->toggleEdit();
    EXPECT_TRUE(list->isEditing());
    // cancelEdit leaves the stored modtime unchanged, so nothing was written.
    const auto modtime = stored(bread->recID)->modtime;
    list->cancelEdit();
    EXPECT_FALSE(list->isEditing());
    EXPECT_EQ(stored(bread->recID)->modtime, modtime);
}

// --- New items and deleting ---------------------------------------------------------------------------

TEST_F(FoodListViewControllerTest, NewItemsArePlacedByTheSelection) {
    addSnackGroups();
    using Kind = FoodListViewController::NewItemKind;

    // Nothing selected: the first top-level row.
    Node* top = list->newItem(Kind::Food);
    ASSERT_TRUE(top);
    EXPECT_EQ(FoodListViewController::pathOf(*top), (FoodListViewController::IndexPath{0}));
    EXPECT_EQ(top->item()->parentCat, -1);
    EXPECT_EQ(top->item()->foodDesc, "New food");
    EXPECT_LT(top->item()->recID, 0);
    EXPECT_EQ(list->selectedNode(), top);
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(observer.focused, 1);

    // A group selected: its first child, and its members read once (not the new one twice).
    Node* group = shownRow("Zyx snacks");
    // The new group becomes the selected group's first child. Its ParentCat is the group's
    // ChildCat, and it gets a ChildCat of its own.
    list->selectNode(group);
    Node* inGroup = list->newItem(Kind::Group);
    ASSERT_TRUE(inGroup);
    EXPECT_EQ(inGroup->parent(), group);
    EXPECT_EQ(inGroup->row(), 0);
    EXPECT_EQ(inGroup->item()->parentCat, snacks->childCat);
    EXPECT_GE(inGroup->item()->childCat, 20001);
    EXPECT_EQ(inGroup->item()->foodDesc, "New group");
    // Two children in the tree and two rows in the file, Zyx crisps and the new group, each
    // counted once.
    EXPECT_EQ(group->childCount(), 2);
    EXPECT_EQ(count("ParentCat=?", {snacks->childCat}), 2);

    // A food selected: at its place, in its group.
    Node* crispsRow = group->child(1);
    list->ensureChildren(*crispsRow);
    Node* potato = crispsRow->child(1);
    ASSERT_EQ(potato->item()->foodDesc, "Zyx potato crisps");
    list->selectNode(potato);
    // A food selected: the new food takes potato's row 1 in crisps and pushes potato to row 2.
    Node* sibling = list->newItem(Kind::Food);
    ASSERT_TRUE(sibling);
    EXPECT_EQ(sibling->parent(), crispsRow);
    EXPECT_EQ(sibling->row(), 1);
    EXPECT_EQ(potato->row(), 2);
    EXPECT_EQ(sibling->item()->parentCat, crisps->childCat);

    // Typing a name saves it.
    ASSERT_TRUE(list->setFieldValue(*sibling, Field::Desc, "Tortilla crisps"));
    EXPECT_EQ(stored(sibling->item()->recID)->parentCat, crisps->childCat);
    EXPECT_EQ(stored(sibling->item()->recID)->foodDesc, "Tortilla crisps");

    // Not in the other modes, nor in the picker.
    search("", Mode::Favorites);
    EXPECT_EQ(list->newItem(Kind::Food), nullptr);
    search("", Mode::AllFoods);
    list->setShowNutritionInfo(false);
    EXPECT_FALSE(list->newItemButtonsVisible());
    EXPECT_EQ(list->newItem(Kind::Food), nullptr);
}

TEST_F(FoodListViewControllerTest, DeleteAsksWithTheTextsOfModeAndKind) {
    addSnackGroups();
    // Tea time holds the bread, giving a meal row and a line inside it.
    auto lines = dm->loadFoods("FoodDesc=?", {"Zucchini bread"});
    auto meal = dm->saveMeal(lines, "Tea time");
    ASSERT_TRUE(meal);
    struct Case {
        Mode mode;
        const char* search;
        const char* row; // the shown row, or the first child of the first row when prefixed with '>'
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {Mode::AllFoods, "", "Zyx snacks", "Delete Group",
         "Permanently remove \"Zyx snacks\" from the food reference database?\n\nThis will also delete any "
         "foods "
         "within this group."},
        {Mode::AllFoods, "", "Zucchini bread", "Delete Food",
         "Permanently remove \"Zucchini bread\" from the food reference database?"},
        {Mode::SavedMeals, "", "Tea time", "Delete Meal", "Permanently remove the saved meal \"Tea time\"?"},
        {Mode::SavedMeals, "", ">Zucchini bread", "Remove food from saved meal",
         "Permanently remove \"Zucchini bread\" from this saved meal?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        search(c.search, c.mode);
        // The comma expression first reads the first row's children, then takes its first child.
        Node* row = c.row[0] == '>'
                        ? (list->ensureChildren(*list->root().child(0)), list->root().child(0)->child(0))
                        : shownRow(c.row);
        ASSERT_TRUE(row);
        list->selectNode(row);
        // count("1=1") counts every food, to show the cancelled delete removed nothing.
        const int rows = count("1=1");
        // The Default button is Cancel, so deleteSelected returns false after asking.
        env.ui().queueAnswer(AlertButton::Default); // Cancel
        EXPECT_FALSE(list->deleteSelected());
        const Alert& alert = env.ui().alerts().back();
        EXPECT_EQ(alert.message, c.title);
        EXPECT_EQ(alert.informativeText, c.text);
        EXPECT_EQ(alert.defaultButton, "Cancel");
        EXPECT_EQ(alert.alternateButton, "Delete");
        EXPECT_EQ(count("1=1"), rows);
    }
}

TEST_F(FoodListViewControllerTest, DeletingAGroupRemovesEveryLevelAndSelectsTheNextRow) {
    addSnackGroups();
    // A search shows a member of the group as a row of its own as well.
    search("zyx crisps");
    // The search lists the crisps group and its two members as separate sorted rows.
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"Zyx corn crisps", "Zyx crisps", "Zyx potato crisps"}));
    list->selectNode(shownRow("Zyx crisps"));
    // The Alternate button is Delete.
    env.ui().queueAnswer(AlertButton::Alternate);
    ASSERT_TRUE(list->deleteSelected());
    // Nothing remains under snacks or crisps, and crisps itself is gone: every level of the group.
    EXPECT_EQ(
        count("ParentCat=? OR ParentCat=? OR RecID=?", {snacks->childCat, crisps->childCat, crisps->recID}),
        0);
    // The member rows vanish from the results too. With no row left, nothing is selected.
    EXPECT_TRUE(shownNames().empty()); // no row shows a deleted food
    EXPECT_EQ(list->selectedNode(), nullptr);

    // The row now at the same place is selected...
    search("");
    // Deleting the first top-level row selects the row that moves up to path {0}, which has
    // another name.
    list->selectNode(list->root().child(0));
    const std::string first = list->root().child(0)->item()->foodDesc.value_or("");
    env.ui().queueAnswer(AlertButton::Alternate);
    ASSERT_TRUE(list->deleteSelected());
    ASSERT_TRUE(list->selectedNode());
    EXPECT_EQ(FoodListViewController::pathOf(*list->selectedNode()), (FoodListViewController::IndexPath{0}));
    EXPECT_NE(list->selectedNode()->item()->foodDesc, first);

    // ...or, with none, the parent.
    VTFoodItem lone;
    // A lone food in snacks: deleting the only child leaves no row at its place, so the parent
    // group is selected.
    lone.foodDesc = "Zyx lone food";
    lone.parentCat = snacks->childCat;
    ASSERT_TRUE(dm->saveFood(lone));
    list->reloadData();
    Node* group = shownRow("Zyx snacks");
    list->ensureChildren(*group);
    ASSERT_EQ(group->childCount(), 1);
    list->selectNode(group->child(0));
    env.ui().queueAnswer(AlertButton::Alternate);
    ASSERT_TRUE(list->deleteSelected());
    EXPECT_EQ(list->selectedNode(), group);
    EXPECT_EQ(group->childCount(), 0);
    EXPECT_FALSE(stored(lone.recID));
}

// --- Drag and drop
// ------------------------------------------------------------------------------------------

TEST_F(FoodListViewControllerTest, DropsMoveFoodsBetweenGroupsAndRefuseTheRest) {
    addSnackGroups();
    Node* snacksRow = shownRow("Zyx snacks");
    list->ensureChildren(*snacksRow);
    Node* crispsRow = snacksRow->child(0);
    list->ensureChildren(*crispsRow);
    Node* breadRow = shownRow("Zucchini bread");
    Node* potato = crispsRow->child(1);
    // Gives the two values a drag carries: the item's archive and the list's drag path for that
    // row.
    const auto drag = [&](Node* n) { return std::make_pair(n->item()->archive(), list->dragIndexPath(*n)); };

    struct Case {
        const char* name;
        Node* dragged;
        Node* dropItem;
        int childIndex;
        DropOperation expected;
    };
    // A childIndex of -1 drops onto the item itself; other values drop between its rows, and a
    // null item means the top level. Refused cases: a drop onto a food, into the dragged item's
    // own group, or into itself or its own subgroup.
    const Case cases[] = {
        {"onto a food", breadRow, potato, -1, DropOperation::None},
        {"into its own group", potato, crispsRow, -1, DropOperation::None},
        {"a group into itself", snacksRow, snacksRow, 0, DropOperation::None},
        {"a group below itself", snacksRow, crispsRow, -1, DropOperation::None},
        {"a food into a group", breadRow, crispsRow, -1, DropOperation::Move},
        {"a food between rows of a group", breadRow, crispsRow, 1, DropOperation::Move},
        {"a group out to the top level", crispsRow, nullptr, 0, DropOperation::Move},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [archive, path] = drag(c.dragged);
        EXPECT_EQ(list->validateDrop(archive, path, c.dropItem, c.childIndex), c.expected);
    }
    // Refused drops change nothing.
    const auto [potatoArchive, potatoPath] = drag(potato);
    // A refused acceptDrop leaves potato's ParentCat unchanged in the file.
    EXPECT_FALSE(list->acceptDrop(potatoArchive, potatoPath, breadRow, -1));
    EXPECT_EQ(stored(potato->item()->recID)->parentCat, crisps->childCat);

    // The bread moves into Crisps, first row; the file and the tree agree.
    const auto [archive, path] = drag(breadRow);
    const int rowsBefore = list->root().childCount();
    // The bread moves into crisps as its first row. The top level loses one row, and crisps grows
    // to three.
    ASSERT_TRUE(list->acceptDrop(archive, path, crispsRow, -1));
    EXPECT_EQ(stored(bread->recID)->parentCat, crisps->childCat);
    EXPECT_EQ(list->root().childCount(), rowsBefore - 1);
    EXPECT_EQ(crispsRow->child(0)->item()->recID, bread->recID);
    EXPECT_EQ(crispsRow->childCount(), 3);

    // In the other modes every drop is refused.
    search("", Mode::Favorites);
    // In Favorites every drop is refused, even with an empty drag path and the top level.
    EXPECT_EQ(list->validateDrop(archive, "", nullptr, 0), DropOperation::None);
}

TEST_F(FoodListViewControllerTest, AGroupCannotGoBelowItselfWhereASearchShowsThemSideBySide) {
    addSnackGroups();
    // Renamed so that one search shows both groups; "Zyx snack crisps" sorts before "Zyx snacks"
    // because a space sorts before 's'.
    crisps->foodDesc = "Zyx snack crisps";
    ASSERT_TRUE(dm->saveFood(*crisps));
    // Both groups are rows of the result list, side by side: only the file knows that one holds the other.
    search("zyx snack");
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"Zyx snack crisps", "Zyx snacks"}));
    Node* inner = shownRow("Zyx snack crisps");
    Node* outer = shownRow("Zyx snacks");
    // Only the file knows that inner lies under outer, so dropping outer onto inner is refused,
    // and acceptDrop writes nothing.
    EXPECT_EQ(list->validateDrop(outer->item()->archive(), list->dragIndexPath(*outer), inner, -1),
              DropOperation::None);
    EXPECT_FALSE(list->acceptDrop(outer->item()->archive(), list->dragIndexPath(*outer), inner, 0));
    EXPECT_EQ(stored(snacks->recID)->parentCat, -1);
    // The other way round: the outer group holds it already; out to the top level (below the results,
    // not onto its own place) is a move.
    EXPECT_EQ(list->validateDrop(inner->item()->archive(), list->dragIndexPath(*inner), outer, -1),
              DropOperation::None);
    EXPECT_EQ(list->validateDrop(inner->item()->archive(), list->dragIndexPath(*inner), nullptr, 0),
              DropOperation::None);
    // With two result rows, index 2 falls after both and is a move to the top level.
    EXPECT_EQ(list->validateDrop(inner->item()->archive(), list->dragIndexPath(*inner), nullptr, 2),
              DropOperation::Move);
}

TEST_F(FoodListViewControllerTest, AFoodFromTheMealTableIsCopiedAsANewFood) {
    addSnackGroups();
    Node* snacksRow = shownRow("Zyx snacks");
    // A meal line: its number is a key of the Meals table, which here equals an existing food's number.
    VTFoodItem line = *stored(bread->recID);
    line.recID = stored(bread->recID)->recID;
    line.source = "handheld-uuid";
    line.parentCat = 0;
    const auto before = stored(bread->recID);

    // A drop from outside the list is a copy, not a move.
    EXPECT_EQ(list->validateDrop(line.archive(), "", snacksRow, -1), DropOperation::Copy);
    ASSERT_TRUE(list->acceptDrop(line.archive(), "", snacksRow, -1));
    // The food with that number is untouched; a new row holds the copy, without the sync identity.
    EXPECT_EQ(stored(bread->recID)->parentCat, before->parentCat);
    const auto copies = dm->loadFoods("FoodDesc=? AND ParentCat=?", {"Zucchini bread", snacks->childCat});
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0]->recID, bread->recID);
    EXPECT_TRUE(copies[0]->source.value_or("").empty());
    EXPECT_EQ(snacksRow->child(0)->item()->recID, copies[0]->recID);

    // A group from outside would share its number with the original: refused.
    VTFoodItem group = *stored(crisps->recID);
    // A group from outside is refused because it would bring a number already in use.
    EXPECT_EQ(list->validateDrop(group.archive(), "", nullptr, 0), DropOperation::None);
    // A drag from another food list counts as from outside.
    FoodListViewController other([this] { return current; });
    other.loadView();
    Node* otherBread = nullptr;
    for (int i = 0; i < other.root().childCount(); ++i)
        if (other.root().child(i)->item()->foodDesc == "Zucchini bread") otherBread = other.root().child(i);
    ASSERT_TRUE(otherBread);
    EXPECT_EQ(
        list->validateDrop(otherBread->item()->archive(), other.dragIndexPath(*otherBread), snacksRow, 0),
        DropOperation::Copy);
    // Text that is not an archive is refused.
    EXPECT_EQ(list->validateDrop("not an archive", "", snacksRow, -1), DropOperation::None);
}

// --- Picker
// --------------------------------------------------------------------------------------------------

TEST_F(FoodListViewControllerTest, ThePickerOffersAddToMealOnFoodsAndOnSavedMeals) {
    addSnackGroups();
    Node* group = shownRow("Zyx snacks");
    Node* food = shownRow("Zucchini bread");
    EXPECT_FALSE(list->hasContextMenu(*food)); // no delegate: not a picker
    RecordingDelegate meal;
    // A delegate together with nutrition info hidden makes the list a picker; the setter
    // round-trips both values, and the new-item buttons stay hidden.
    list->setDelegate(&meal);
    list->setShowNutritionInfo(true);
    EXPECT_TRUE(list->showNutritionInfo());
    list->setShowNutritionInfo(false);
    EXPECT_FALSE(list->showNutritionInfo());
    EXPECT_FALSE(list->newItemButtonsVisible());

    // Only foods offer a context menu. addToMeal on a group passes nothing, so one call reaches
    // the delegate.
    EXPECT_TRUE(list->hasContextMenu(*food));
    EXPECT_FALSE(list->hasContextMenu(*group));
    list->addToMeal(*group);
    list->addToMeal(*food);
    ASSERT_EQ(meal.added.size(), 1u);
    EXPECT_EQ(meal.added[0]->recID, bread->recID);

    ASSERT_TRUE(dm->saveMeal(dm->loadFoods("RecID=?", {bread->recID}), "Tea time"));
    search("", Mode::SavedMeals);
    Node* savedMeal = list->root().child(0);
    // A saved-meal row offers the menu too; the delegate receives the meal item, named Tea time.
    EXPECT_TRUE(list->hasContextMenu(*savedMeal));
    list->addToMeal(*savedMeal);
    ASSERT_EQ(meal.added.size(), 2u);
    EXPECT_EQ(meal.added[1]->foodDesc, "Tea time");
    // The meal editor reads the saved meal's foods through it.
    EXPECT_EQ(meal.added[1]->children().size(), 1u);
}

} // namespace
} // namespace vantrel::test
