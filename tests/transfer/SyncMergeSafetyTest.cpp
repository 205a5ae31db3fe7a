#include "SyncTestSupport.h"
#include "platform/NamedFailure.h"
#include "transfer/SyncBatch.h"

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

int runShell(const std::string& command) {
    return std::system(command.c_str());
}

const std::string M1 = "2024-05-01 09:00:00";
const std::string M2 = "2024-05-02 09:00:00";

// A pair of files on which every step of the merge has work to do: identities given, content matches,
// updates both ways, deletions and new foods in a new group.
class SyncSafety : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        insert(pcPath, {.recID = -1, .modtime = M1}); // gets an identity
        insert(pcPath, {.recID = -2, .time = "09:00:00", .source = "A", .modtime = M2, .value = 90});
        insert(pcPath, {.recID = -3, .time = "10:00:00", .source = "C", .modtime = M1});
        insert(hhPath, {.recID = 5, .time = "09:00:00", .source = "A", .modtime = M1});
        insert(hhPath, {.recID = 6, .time = "10:00:00", .source = "C", .modtime = M1, .deleted = 1});
        insert(hhPath, {.recID = 7, .time = "12:00:00", .source = "N", .modtime = M2, .catID = 3});
        insertFood(hhPath, {.recID = 3, .name = "Nuts", .source = "NG", .modtime = M1, .childCat = 30});
        insertFood(hhPath, {.recID = 4, .name = "Almond", .source = "NF", .modtime = M1, .parentCat = 30});
        insertFood(pcPath, {.recID = -1, .name = "Pear", .modtime = M1});
        pc.reset(); // the computer's file as it stands before the sync, closed
        before = readBytes(pcPath);
        pc = VTDataManager::initWithFile(pcPath, false);
    }
    // The computer's file after the sync, closed; no journal left beside it.
    void expectComputerUnchanged() {
        pc.reset();
        EXPECT_EQ(readBytes(pcPath), before);
        EXPECT_FALSE(std::filesystem::exists(pcPath + "-journal"));
        EXPECT_FALSE(std::filesystem::exists(env.path("hh.tmp")));
    }
    std::string before;
};

TEST_F(SyncSafety, ACompleteMergeChangesBothFiles) {
    const auto hhBefore = readBytes(hhPath);
    auto peer = makePeer();
    merge(peer);
    pc.reset();
    EXPECT_NE(readBytes(pcPath), before);
    EXPECT_NE(readBytes(hhPath), hhBefore);
    EXPECT_EQ(records(pcPath).size(), 3u); // -1, A (updated), N; C removed
    EXPECT_EQ(foods(pcPath).size(), 3u);
}

// Every point at which the merge tests for a cancel: the file is as it was, nothing is uploaded.
class CancelAt : public SyncSafety, public ::testing::WithParamInterface<const char*> {};

TEST_P(CancelAt, LeavesTheComputersFileByteForByte) {
    auto peer = makePeer();
    peer.cancelAfterLine = GetParam();
    merge(peer);
    EXPECT_EQ(std::count(peer.requests.begin(), peer.requests.end(), "/postdata"), 0);
    EXPECT_NE(std::find(peer.lines.begin(), peer.lines.end(), "Undoing unfinished sync..."),
              peer.lines.end());
    EXPECT_EQ(peer.lines.back(), "Done.");
    expectComputerUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Points, CancelAt,
                         ::testing::Values("Opening handheld data...", "Syncing records...",
                                           "Finding new records", "Merging records...",
                                           "Updating previously synced records...", "Syncing foods...",
                                           "Finding new foods...", "Comparing foods (step 1 of 2)...",
                                           "Comparing foods (step 2 of 2)...", "Merging foods...",
                                           "Updating previously synced foods..."),
                         [](const auto& p) {
                             std::string name;
                             for (const char* c = p.param; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

TEST_F(SyncSafety, CancelInsideTheSearchStopsAtTheNextThousand) {
    SqlConnection db(pcPath);
    ASSERT_TRUE(db.open());
    db.beginTransaction();
    for (int i = 10; i < 2010; ++i) // without identities: the search writes each of them
        db.executeUpdate(
            "INSERT INTO RecData (RecID, CatID, Label, NoteField, RecPos, TimeField, Type, ValueField) "
            "VALUES (?, 1, 'mg/dL', '', 0, 2460000 + ? / 100.0, 'Glucose', 90)",
            -i, i);
    db.commit();
    db.close();
    pc.reset();
    before = readBytes(pcPath);
    pc = VTDataManager::initWithFile(pcPath, false);
    auto peer = makePeer();
    peer.cancelAfterLine = "Finding new records";
    peer.onLine = [&](const std::string& line) {
        if (line.rfind("Processed", 0) == 0) {
            EXPECT_EQ(line, "Processed 1000 of 2002 items");
        }
    };
    merge(peer);
    expectComputerUnchanged();
}

TEST_F(SyncSafety, FailedUploadRollsBackAndSaysSo) {
    auto peer = makePeer();
    peer.failUpload = true;
    merge(peer);
    const std::vector<std::string> tail(peer.lines.end() - 6, peer.lines.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"Error info: Error putting handheld file\nupload refused\n",
                                        "Unable to update handheld.  Changes not saved.",
                                        "Make sure that your network connection and the Vantrel sync screen "
                                        "remain active during the entire sync.",
                                        "Cleaning up...", "Refreshing data...", "Done."}));
    EXPECT_EQ(std::count(peer.requests.begin(), peer.requests.end(), "SyncFinished"), 0);
    expectComputerUnchanged();
}

TEST_F(SyncSafety, AWriteThatFailsEndsTheSyncWithTheFileUnchanged) {
    pc.reset();
    // An index that no new row can enter: the first record the merge adds fails.
    // (Made outside our defensive connection, which would refuse to create it.)
    ASSERT_EQ(runShell("sqlite3 '" + pcPath +
                       "' \"CREATE INDEX refuse ON RecData(json(NoteField)) WHERE RecID < -3\""),
              0);
    before = readBytes(pcPath);
    pc = VTDataManager::initWithFile(pcPath, false);
    auto peer = makePeer();
    try {
        merge(peer);
        FAIL() << "the merge went on after a failed write";
    } catch (const NamedFailure& f) {
        EXPECT_EQ(f.name, "Error saving sync data");
    }
    EXPECT_EQ(std::count(peer.requests.begin(), peer.requests.end(), "/postdata"), 0);
    expectComputerUnchanged();
}

TEST_F(SyncSafety, ATransactionEndedBehindTheMergesBackCannotLetWritesThrough) {
    auto peer = makePeer();
    peer.onLine = [&](const std::string& line) {
        if (line == "Merging records...") pc->db().commit(); // refused: turned into a rollback
    };
    const auto rowsBefore = records(pcPath);
    EXPECT_THROW(merge(peer), NamedFailure);
    pc.reset();
    EXPECT_EQ(records(pcPath), rowsBefore);
    EXPECT_EQ(std::count(peer.requests.begin(), peer.requests.end(), "/postdata"), 0);
}

TEST_F(SyncSafety, TheSavepointIsAnExactPlainCopy) {
    auto peer = makePeer();
    merge(peer);
    const auto copy = SyncBatch::savepointCopyPath("sync");
    ASSERT_TRUE(std::filesystem::exists(copy));
    pc.reset();
    // The copy holds the rows of before the sync, exactly.
    SqlConnection db(copy);
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.stringForQuery("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM RecData"), 3);
    EXPECT_EQ(db.stringForQuery("SELECT source FROM RecData WHERE RecID=-1"), std::nullopt);
}

// The rows that a copy in the Windows format would not give back exactly: a blood pressure's label,
// a note of NULL, a record in the repeated hour of a daylight-saving change.
TEST_F(SyncSafety, RollbackKeepsWhatTheWindowsFormatWouldLose) {
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    pc.reset();
    exec(pcPath, "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField) "
                 "VALUES (-20, NULL, 1, NULL, 0, julianday('2024-11-03 05:30:00'), 'Note', 0), "
                 "(-21, 'x', 1, '72', 0, julianday('2024-11-03 06:30:00'), 'BP', 120080)");
    before = readBytes(pcPath);
    pc = VTDataManager::initWithFile(pcPath, false);
    auto peer = makePeer();
    peer.cancelAfterLine = "Updating previously synced records...";
    merge(peer);
    expectComputerUnchanged();
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The merge runs on the sync worker; the cancel comes from the main thread while it runs.
TEST_F(SyncSafety, ACancelFromTheMainThreadIsSeenByTheWorker) {
    auto peer = makePeer();
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, mayGoOn = false;
    peer.onLine = [&](const std::string& line) {
        if (line != "Merging records...") return;
        std::unique_lock<std::mutex> l(lock);
        started = true;
        changed.notify_all();
        changed.wait(l, [&] { return mayGoOn; });
    };
    std::thread worker([&] { merge(peer); });
    {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return started; });
        peer.cancelNow();
        mayGoOn = true;
        changed.notify_all();
    }
    worker.join();
    EXPECT_NE(std::find(peer.lines.begin(), peer.lines.end(), "Undoing unfinished sync..."),
              peer.lines.end());
    expectComputerUnchanged();
}

} // namespace
