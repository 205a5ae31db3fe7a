/*
 * Tests the food sharing uploader against a local HTTP server that answers every request with the
 * reply the test sets. The checks cover the exact multipart body, the check value, number
 * formatting and reply parsing, and which foods are held back. They also cover when the number in
 * a reply is written back into the item and its stored row. A write-back happens only for a 200
 * reply that starts with a positive number, runs on the main thread, and goes only into the same
 * open file whose row still holds that food. The fixture points the settings at the server and
 * opens a copy of the default database; its destructor waits for uploads and clears the global
 * hooks.
 */
#include "transfer/FoodSharing.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Md5.h"
#include "store/VTDataManager.h"
#include "support/RawHttpServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A food sharing server of our own: answers every upload with the reply the test sets.
class FoodSharingTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the server is already running when the body reads
    // its URL.
    FoodSharingTest() {
        env.settings().setString("foodSharingServer", server.url());
        env.settings().setBool("shareFoods", true);
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
    }
    // Waits for uploads before the members are destroyed, because the server's handler reads
    // m_reply under m_lock. It then resets the static hooks so the next test starts from defaults.
    ~FoodSharingTest() override {
        FoodSharing::waitUntilIdle();
        FoodSharing::setOpenDataManagerSource(nullptr);
        MainThread::setInstance(nullptr);
    }

    // Takes the same lock as the handler, so a reply is never read half-assigned.
    void answer(RawResponse r) {
        std::lock_guard lock(m_lock);
        m_reply = std::move(r);
    }
    void answer(std::string body) { answer(RawResponse{200, "text/html", std::move(body)}); }

    // Saving gives the item a recID, which the row queries and write-back checks need.
    VTFoodItemPtr storedFood(const std::string& name) {
        auto item = std::make_shared<VTFoodItem>();
        item->foodDesc = name;
        item->servingDesc = "1 slice";
        item->parentCat = VTFoodItem::kTopLevel;
        item->calories = 296;
        EXPECT_TRUE(dm->saveFood(*item));
        return item;
    }
    // The shared number is kept in the Reserved3 column.
    int storedMasterID(const VTFoodItem& item) {
        return dm->db().intForQuery("SELECT Reserved3 FROM Foods WHERE RecID = ?", {item.recID});
    }
    // Returns "" when the row is missing or its modtime is NULL.
    std::string storedModtime(const VTFoodItem& item) {
        auto rs = dm->db().executeQuery("SELECT modtime FROM Foods WHERE RecID = ?", item.recID);
        return rs && rs->next() ? rs->stringForColumnIndex(0).value_or("") : "";
    }
    // Waits for the upload and any write-back, so the checks after a call see the result.
    void send(const VTFoodItemPtr& item) {
        FoodSharing::sendFood(item);
        FoodSharing::waitUntilIdle();
    }

    TestEnvironment env;
    std::mutex m_lock;
    // A reply of "0" carries no number, so tests that never call answer get no write-back.
    RawResponse m_reply{200, "text/plain", "0"};
    RawHttpServer server{[this](const RawRequest&) {
        std::lock_guard lock(m_lock);
        return m_reply;
    }};
    std::shared_ptr<VTDataManager> dm;
};

// The body of a first upload, written out by hand.
std::string expectedBody() {
    // Body lines put "--" before the header's boundary, giving six dashes where the Content-Type
    // header shows four.
    const std::string b = "----BOUNDARY_IS_I";
    std::string out;
    auto part = [&](const char* name, const std::string& value) {
        // Each part starts with CRLF and ends with the closing delimiter, instead of one closing
        // delimiter after the last part.
        out += "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
               "\r\n--" + b + "--\r\n";
    };
    part("deviceid", "Desktop");
    // The value pinned for "Apple pie" in the check value test below.
    part("hash", "EE3FB60E43582BB4DEF0890B0DC564B4");
    part("version", "1");
    part("masterid", "0");
    part("foodDesc", "Apple pie");
    part("servingDesc", "1 slice (125 g)");
    part("calories", "296");
    part("fatcal", "124.2");
    part("totfat", "13.75");
    part("satfat", "4.7");
    part("cholesterol", "0");
    part("sodium", "252");
    part("carbs", "42.5");
    part("fiber", "2");
    part("sugars", "0.1");
    part("protein", "2.4");
    return out;
}

} // namespace

// Fields left unset go out as 0, as cholesterol does. servings, ndbID and isFavorite are set only
// to show that they never appear.
TEST_F(FoodSharingTest, TheUploadIsTheMultipartFormByteForByte) {
    auto item = std::make_shared<VTFoodItem>();
    item->foodDesc = "Apple pie";
    item->servingDesc = "1 slice (125 g)";
    item->calories = 296;
    item->fatcal = 124.2;
    item->totfat = 13.75;
    item->satfat = 4.7;
    item->sodium = 252;
    item->carbs = 42.5;
    item->fiber = 2;
    item->sugars = 0.1;
    item->protein = 2.4;
    item->servings = 3;  // not sent
    item->ndbID = 12345; // not sent
    item->isFavorite = true;
    send(item);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/foodpost.php");
    EXPECT_EQ(requests[0].header("Content-Type"), "multipart/form-data; boundary=----BOUNDARY_IS_I");
    EXPECT_EQ(requests[0].body, expectedBody());
    // Every part, the last included, ends with the closing delimiter.
    EXPECT_TRUE(requests[0].body.ends_with("\r\n------BOUNDARY_IS_I--\r\n"));
}

// Pins checkValue to fixed uppercase hex digests, including a name with non-ASCII letters. The two
// Md5 lines pin the digest helper itself to known inputs.
TEST(FoodSharingCheckValue, IsUpperCaseMd5OfDeviceNameAndSalt) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Apple pie", "EE3FB60E43582BB4DEF0890B0DC564B4"},
        {"food", "532083C6C77EF925DD2FD939624FC4AE"},
        {"Crème brûlée", "833BDFAC256758964A89F2103DB4D7FF"}, // UTF-8 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoodSharing::checkValue(c.name), c.expected) << c.name;
    EXPECT_EQ(Md5::upperHex(""), "D41D8CD98F00B204E9800998ECF8427E"); // RFC 1321 test suite
    EXPECT_EQ(Md5::upperHex("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

// numberText prints whole values without a decimal point, -0 as "0", 1e20 in full digits, 1/3 with
// sixteen significant digits, and small values with a two-digit exponent.
TEST(FoodSharingNumbers, NumberTextsAndReplyParsing) {
    struct NumberCase {
        double value;
        const char* text;
    } numbers[] = {{0, "0"},
                   {-0.0, "0"},
                   {4711, "4711"},
                   {-3, "-3"},
                   {0.1, "0.1"},
                   {13.75, "13.75"},
                   {1e20, "100000000000000000000"},
                   {1.0 / 3, "0.3333333333333333"},
                   {2.5e-7, "2.5e-07"}};
    for (const auto& c : numbers)
        EXPECT_EQ(FoodSharing::numberText(c.value), c.text) << c.text;

    // leadingInteger skips leading whitespace, takes one sign and then digits up to the first
    // other character. No digits, or a space after the sign, gives 0, and values beyond int are
    // clamped to INT_MAX or INT_MIN.
    struct ReplyCase {
        const char* reply;
        int value;
    } replies[] = {{"4711", 4711},
                   {"  \n4711", 4711},
                   {"+12abc", 12},
                   {"-7", -7},
                   {"", 0},
                   {"abc", 0},
                   {"<html>500</html>", 0},
                   {"- 5", 0},
                   {"99999999999999999999", 2147483647},
                   {"-99999999999999999999", -2147483647 - 1}};
    for (const auto& c : replies)
        EXPECT_EQ(FoodSharing::leadingInteger(c.reply), c.value) << c.reply;
}

// Only the exact name "Food" is held back; other case, a trailing space or a plural are all sent.
// The two log lines show which path each name took.
TEST_F(FoodSharingTest, OnlyTheExactGenericNameIsHeldBack) {
    struct Case {
        const char* name;
        bool sent;
    } cases[] = {{"Food", false}, {"food", true}, {"FOOD", true}, {"Food ", true}, {"Foods", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Requests accumulate over the loop, so each case checks only its own increase.
        const size_t before = server.requests().size();
        auto item = std::make_shared<VTFoodItem>();
        item->foodDesc = c.name;
        send(item);
        EXPECT_EQ(server.requests().size(), before + (c.sent ? 1 : 0));
        EXPECT_EQ(log.contains("Generic food used, not sent for sharing"), !c.sent);
        EXPECT_EQ(log.contains("Posting food data"), c.sent);
    }
}

// With no server set, shareEditedFood still returns true, yet nothing is sent and exactly one log
// line mentions the server. With consent off, or for a group (a nonzero childCat), it returns
// false.
TEST_F(FoodSharingTest, WithoutServerOrConsentNothingIsSent) {
    env.settings().setString("foodSharingServer", "");
    LogCapture log;
    auto item = storedFood("Apple pie");
    EXPECT_TRUE(FoodSharing::shareEditedFood(item));
    FoodSharing::waitUntilIdle();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(std::count_if(
                  log.lines().begin(), log.lines().end(),
                  [](const std::string& l) { return l.find("food sharing server") != std::string::npos; }),
              1);

    env.settings().setString("foodSharingServer", server.url());
    env.settings().setBool("shareFoods", false);
    EXPECT_FALSE(FoodSharing::shareEditedFood(item));
    env.settings().setBool("shareFoods", true);
    auto group = storedFood("Desserts");
    group->childCat = 20001;
    EXPECT_FALSE(FoodSharing::shareEditedFood(group)); // groups are never shared
    FoodSharing::waitUntilIdle();
    EXPECT_TRUE(server.requests().empty());
}

// The old modtime makes the write-back visible. A reply of 4711 sets the item, the row and a new
// modtime. The first upload sends masterid 0, and the upload after a reload and edit sends 4711.
TEST_F(FoodSharingTest, TheSharedNumberIsStoredAndSentWithTheNextEdit) {
    auto item = storedFood("Apple pie");
    dm->db().executeUpdate("UPDATE Foods SET modtime = '2000-01-01 00:00:00' WHERE RecID = ?", item->recID);
    answer("4711");
    LogCapture log;
    send(item);
    EXPECT_EQ(item->masterID, 4711);
    EXPECT_EQ(storedMasterID(*item), 4711);
    EXPECT_NE(storedModtime(*item), "2000-01-01 00:00:00");
    EXPECT_TRUE(log.contains("Food saved"));
    EXPECT_NE(server.requests().at(0).body.find("name=\"masterid\"\r\n\r\n0\r\n"), std::string::npos);

    // What the food list does after the next edit: load, save, share.
    auto reloaded = dm->loadFoods("RecID = ?", {item->recID}).at(0);
    EXPECT_EQ(reloaded->masterID, 4711);
    reloaded->calories = 300;
    ASSERT_TRUE(dm->saveFood(*reloaded));
    send(reloaded);
    EXPECT_NE(server.requests().at(1).body.find("name=\"masterid\"\r\n\r\n4711\r\n"), std::string::npos);
}

// No reply here may change anything. A 503 reply whose body starts with "503" is ignored like the
// others, and a dropped connection (the fourth field) raises no alert.
TEST_F(FoodSharingTest, AnswersWithoutANumberChangeNothing) {
    struct Case {
        const char* name;
        RawResponse reply;
    } cases[] = {
        {"zero", {200, "text/plain", "0"}},
        {"empty body", {200, "text/plain", ""}},
        {"no leading digits", {200, "text/plain", "saved as 12"}},
        {"HTML error page", {500, "text/html", "<html><body>Internal Server Error</body></html>"}},
        {"error status starting with digits", {503, "text/plain", "503 Service Unavailable"}},
        {"connection closed", {200, "", "", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Covers foods with and without an earlier number, so a failed share neither clears nor
        // replaces it.
        for (int earlier : {0, 4711}) {
            auto item = storedFood("Apple pie");
            item->masterID = earlier;
            ASSERT_TRUE(dm->saveFood(*item));
            dm->db().executeUpdate("UPDATE Foods SET modtime = '2000-01-01 00:00:00' WHERE RecID = ?",
                                   item->recID);
            answer(c.reply);
            LogCapture log;
            send(item);
            EXPECT_EQ(item->masterID, earlier);
            EXPECT_EQ(storedMasterID(*item), earlier);
            EXPECT_EQ(storedModtime(*item), "2000-01-01 00:00:00");
            EXPECT_FALSE(log.contains("Food saved"));
            EXPECT_TRUE(env.ui().alerts().empty());
        }
    }
}

// A food with no row still takes the number in memory, parsed from "  77 thanks", and stays
// unsaved with recID 0.
TEST_F(FoodSharingTest, AnUnstoredFoodTakesTheNumberInMemoryOnly) {
    auto item = std::make_shared<VTFoodItem>();
    item->foodDesc = "Apple pie";
    answer("  77 thanks");
    send(item);
    EXPECT_EQ(item->masterID, 77);
    EXPECT_EQ(item->recID, 0);
}

// Write-backs are queued on a QueuedMainThread. Six uploads start without waiting.
TEST_F(FoodSharingTest, TheWriteBackRunsOnTheMainThreadWhileUploadsOverlap) {
    auto mainThread = std::make_shared<QueuedMainThread>();
    MainThread::setInstance(mainThread);
    answer("4711");
    std::vector<VTFoodItemPtr> items;
    for (int i = 0; i < 6; ++i) {
        items.push_back(storedFood("Pie " + std::to_string(i)));
        FoodSharing::sendFood(items.back());
    }
    // Nothing is written until the main thread runs the queued write-backs.
    mainThread->drainUntil([] { return FoodSharing::uploadsRunning() == 0; });
    mainThread->drain();
    for (const auto& item : items) {
        EXPECT_EQ(item->masterID, 4711);
        EXPECT_EQ(storedMasterID(*item), 4711);
    }
    EXPECT_EQ(server.requests().size(), items.size());
}

// The write-back is refused when the open-file source gives another manager or none, or when the
// row's FoodDesc no longer matches. Each case is undone afterwards.
TEST_F(FoodSharingTest, NoWriteBackIntoAFileClosedOrReplacedMeanwhile) {
    answer("4711");
    auto item = storedFood("Apple pie");
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::function<void()> undo;
    } cases[] = {
        {"another file opened",
         [&] {
             auto other = VTDataManager::initWithFile(env.copyOfDefaultDatabase("other.vtd"), false);
             FoodSharing::setOpenDataManagerSource([other] { return other; });
         },
         [] { FoodSharing::setOpenDataManagerSource(nullptr); }},
        {"file closed",
         [] { FoodSharing::setOpenDataManagerSource([] { return std::shared_ptr<VTDataManager>(); }); },
         [] { FoodSharing::setOpenDataManagerSource(nullptr); }},
        {"row now holds another food (backup restored)",
         [&] { dm->db().executeUpdate("UPDATE Foods SET FoodDesc = 'Soup' WHERE RecID = ?", item->recID); },
         [&] {
             dm->db().executeUpdate("UPDATE Foods SET FoodDesc = 'Apple pie' WHERE RecID = ?", item->recID);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.meanwhile();
        send(item);
        EXPECT_EQ(storedMasterID(*item), 0);
        c.undo();
        // Clears the in-memory number so every case uploads like a first share.
        item->masterID = 0;
    }
    // The application's own open file takes it.
    FoodSharing::setOpenDataManagerSource([this] { return dm; });
    send(item);
    EXPECT_EQ(storedMasterID(*item), 4711);
}

// The trigger aborts every update on Foods. Number, modtime and the "Food saved" log must all stay
// as before.
TEST_F(FoodSharingTest, AFailedWriteBackLeavesTheRowAsItWas) {
    auto item = storedFood("Apple pie");
    dm->db().executeUpdate("UPDATE Foods SET modtime = '2000-01-01 00:00:00' WHERE RecID = ?", item->recID);
    ASSERT_TRUE(dm->db().executeUpdate(
        "CREATE TRIGGER refuse BEFORE UPDATE ON Foods BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    answer("4711");
    LogCapture log;
    send(item);
    EXPECT_EQ(storedMasterID(*item), 0);
    EXPECT_EQ(storedModtime(*item), "2000-01-01 00:00:00");
    EXPECT_FALSE(log.contains("Food saved"));
}
