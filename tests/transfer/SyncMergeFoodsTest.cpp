/*
 * Drives the food half of the merge and the two one-way copies on pairs of fixture files. Each
 * FoodCase seeds both files with insertFood, runs a foods-only merge and compares foods() of each
 * file with its expected rows. The named tests check copyPCtoHH and copyHHtoPC by the requests
 * sent, the log lines and the rows left behind. pc, the computer's data manager, is released
 * before its file is read back.
 */
#include "SyncTestSupport.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// M2 is a day after M1, so wherever modtimes decide, the row stamped M2 is the newer one.
const std::string M1 = "2024-05-01 09:00:00";
const std::string M2 = "2024-05-02 09:00:00";

struct FoodCase {
    const char* name;
    // Rows without carbs print 10.0, and foods copied to the handheld keep the computer's negative
    // RecID. In NewGroupWithItsFoodGoesInFirst, Nuts is inserted after Almond yet still gets -1,
    // and Almond's ParentCat follows the group to 20001.
    std::vector<FoodRow> pc, hh;
    // In EditedOnBothSidesNewerWinsKeepingLosersIDAndGroup the computer's Apple (M2, carbs 12)
    // wins, so handheld row 4 takes carbs 12 and M2 but keeps ID 4 and ParentCat 30. In
    // SameFoodOtherIdentityTakesComputers the handheld's Pear takes identity P1 and modtime M1 yet
    // keeps carbs 10.9.
    std::vector<std::string> pcAfter, hhAfter;
};

// Columns: RecID FoodDesc ParentCat ChildCat Carbs source modtime.
const std::vector<FoodCase> kFoodCases = {
    {"EditedOnBothSidesNewerWinsKeepingLosersIDAndGroup",
     {{.recID = -1, .name = "Fruit", .source = "G", .modtime = M1, .childCat = 20001},
      {.recID = -2, .name = "Apple", .source = "F", .modtime = M2, .parentCat = 20001, .carbs = 12}},
     {{.recID = 3, .name = "Fruit", .source = "G", .modtime = M1, .childCat = 30},
      {.recID = 4, .name = "Apple", .source = "F", .modtime = M1, .parentCat = 30}},
     {"-2 Apple 20001 0 12.0 F " + M2, "-1 Fruit -1 20001 10.0 G " + M1},
     {"4 Apple 30 0 12.0 F " + M2, "3 Fruit -1 30 10.0 G " + M1}},
    {"NewGroupWithItsFoodGoesInFirst",
     {},
     {{.recID = 4, .name = "Almond", .source = "NF", .modtime = M1, .parentCat = 30},
      {.recID = 3, .name = "Nuts", .source = "NG", .modtime = M1, .childCat = 30}},
     {"-2 Almond 20001 0 10.0 NF " + M1, "-1 Nuts -1 20001 10.0 NG " + M1},
     {"4 Almond 30 0 10.0 NF " + M1, "3 Nuts -1 30 10.0 NG " + M1}},
    {"FoodWhoseGroupIsMissingIsNeitherAddedNorUpdated",
     {{.recID = -1, .name = "Pantry", .source = "PG", .modtime = M1, .childCat = 20001},
      {.recID = -2, .name = "Orphan", .source = "O", .modtime = M1, .parentCat = 20001, .carbs = 5}},
     {{.recID = 4, .name = "Orphan", .source = "O", .modtime = M2, .parentCat = 99, .carbs = 50},
      {.recID = 5, .name = "Lost", .source = "L", .modtime = M1, .parentCat = 99}},
     {"-2 Orphan 20001 0 5.0 O " + M1, "-1 Pantry -1 20001 10.0 PG " + M1},
     {"5 Lost 99 0 10.0 L " + M1, "4 Orphan 99 0 50.0 O " + M2, "-1 Pantry -1 20001 10.0 PG " + M1}},
    {"SameFoodOtherIdentityTakesComputers",
     {{.recID = -1, .name = "Pear", .source = "P1", .modtime = M1, .carbs = 10.5}},
     {{.recID = 4, .name = "Pear", .source = "P2", .modtime = M2, .carbs = 10.9}},
     {"-1 Pear -1 0 10.5 P1 " + M1},
     {"4 Pear -1 0 10.9 P1 " + M1}},
    {"OtherServingIsAnotherFood",
     {{.recID = -1, .name = "Pear", .source = "P1", .modtime = M1}},
     {{.recID = 4, .name = "Pear", .source = "P2", .modtime = M1, .serving = "1 slice"}},
     {"-2 Pear -1 0 10.0 P2 " + M1, "-1 Pear -1 0 10.0 P1 " + M1},
     {"-1 Pear -1 0 10.0 P1 " + M1, "4 Pear -1 0 10.0 P2 " + M1}},
    {"MarkedDeletedFoodRemovesTheOtherSidesGroupAndMembers",
     {{.recID = -1, .name = "Fruit", .source = "G", .modtime = M1, .childCat = 20001},
      {.recID = -2, .name = "Apple", .source = "F", .modtime = M1, .parentCat = 20001}},
     {{.recID = 3, .name = "Fruit", .source = "G", .modtime = M1, .childCat = 30, .deleted = 1}},
     {},
     {"3 Fruit -1 30 10.0 G " + M1}},
};

// Named in test output by the case's name, not its bytes.
void PrintTo(const FoodCase& c, std::ostream* os) {
    *os << c.name;
}

class FoodMerge : public SyncTest, public ::testing::WithParamInterface<FoodCase> {};

TEST_P(FoodMerge, BothFilesEndAsExpected) {
    const FoodCase& c = GetParam();
    for (const auto& f : c.pc)
        insertFood(pcPath, f);
    for (const auto& f : c.hh)
        insertFood(hhPath, f);
    auto peer = makePeer();
    // Records are left out, so only the food steps run.
    merge(peer, {.includeRecords = false, .includeFoods = true});
    EXPECT_EQ(peer.lines.back(), "Done.");
    // Releases the computer's data manager before foods() reads its file directly.
    pc.reset();
    EXPECT_EQ(foods(pcPath), c.pcAfter);
    EXPECT_EQ(foods(hhPath), c.hhAfter);
}

// Each instance is named after FoodCase::name, so every name must be unique and valid as a gtest
// name.
INSTANTIATE_TEST_SUITE_P(Cases, FoodMerge, ::testing::ValuesIn(kFoodCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Copies only foods onto the handheld. Its record and categories stay, its own food Old is gone
// and the deleted Gone is not sent. Fruit and Kiwi, inserted as 1 and 2, arrive as -1 and -2 and
// keep group 30.
TEST_F(SyncTest, ComputerOverwritesHandheldWithOnlyFoods) {
    insert(hhPath, {.recID = 5, .source = "H", .modtime = M1});
    exec(hhPath, "INSERT INTO Categories (CatName, CatChanged, CatID, SortOrder) VALUES ('Gym', 0, 40, 8)");
    insertFood(hhPath, {.recID = 9, .name = "Old"});
    insertFood(pcPath, {.recID = 1, .name = "Fruit", .source = "G", .modtime = M1, .childCat = 30});
    insertFood(pcPath, {.recID = 2, .name = "Kiwi", .source = "K", .modtime = M1, .parentCat = 30});
    insertFood(pcPath, {.recID = 3, .name = "Gone", .deleted = 1});
    const auto categoriesBefore = dump(hhPath, "SELECT * FROM Categories ORDER BY CatID");
    auto peer = makePeer();
    SyncMerge(pc, peer, {.includeRecords = false, .includeFoods = true}).copyPCtoHH();
    // This copy locks twice and ends on "/done" then "remove", with no "SyncFinished" or
    // "ReloadData".
    EXPECT_EQ(peer.requests,
              (std::vector<std::string>{"/lock", "/lock", "/getdata", "/postdata", "/done", "remove"}));
    EXPECT_EQ(peer.lines, (std::vector<std::string>{
                              "Starting data transfer. Computer overwrites handheld.",
                              "Transferring handheld data...", "Opening handheld data...", "Copying data...",
                              "Record copy deselected. Skipping record copy.", "Copying food database...",
                              "Sending data...", "Cleaning up...", "Done."}));
    EXPECT_EQ(records(hhPath),
              std::vector<std::string>{"5 Glucose 08:00:00 100.0 Breakfast  H " + M1 + " 0"});
    EXPECT_EQ(dump(hhPath, "SELECT * FROM Categories ORDER BY CatID"), categoriesBefore);
    EXPECT_EQ(foods(hhPath),
              (std::vector<std::string>{"-1 Fruit -1 30 10.0 G " + M1, "-2 Kiwi 30 0 10.0 K " + M1}));
}

// The computer's record A is replaced: handheld record 5 comes in as -1 at 11:00 in Gym, and
// record 6, marked deleted, is not copied.
TEST_F(SyncTest, HandheldOverwritesComputer) {
    insert(pcPath, {.recID = -1, .source = "A", .modtime = M1});
    insert(hhPath, {.recID = 5, .time = "11:00:00", .source = "H", .modtime = M1, .catID = 40});
    insert(hhPath, {.recID = 6, .source = "D", .modtime = M1, .deleted = 1});
    exec(hhPath, "INSERT INTO Categories (CatName, CatChanged, CatID, SortOrder) VALUES ('Gym', 0, 40, 8)");
    auto peer = makePeer();
    SyncMerge(pc, peer).copyHHtoPC();
    // There is no "/postdata", because this direction uploads nothing.
    EXPECT_EQ(peer.requests, (std::vector<std::string>{"/lock", "/getdata", "/done", "SyncFinished", "remove",
                                                       "ReloadData"}));
    // This is checked through the live manager before it is released: category 40 arrives under
    // its handheld ID.
    EXPECT_EQ(pc->categoryNameForID(40), "Gym");
    pc.reset();
    EXPECT_EQ(records(pcPath), std::vector<std::string>{"-1 Glucose 11:00:00 100.0 Gym  H " + M1 + " 0"});
}

// A cancel right after "Opening handheld data..." leaves the computer's file unchanged byte for
// byte, yet the log still ends with "Done.".
TEST_F(SyncTest, HandheldOverwritesComputerCancelledCopiesNothing) {
    insert(hhPath, {.recID = 5, .source = "H", .modtime = M1});
    const auto before = readBytes(pcPath);
    auto peer = makePeer();
    peer.cancelAfterLine = "Opening handheld data...";
    SyncMerge(pc, peer).copyHHtoPC();
    pc.reset();
    EXPECT_EQ(readBytes(pcPath), before);
    EXPECT_EQ(peer.lines.back(), "Done.");
}

} // namespace
