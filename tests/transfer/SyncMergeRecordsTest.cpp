/*
 * Drives the record half of the merge. Each RecordCase seeds RecData in both files through insert,
 * runs a default merge and compares records() of each file with its expected rows, where <n> marks
 * the n-th identity the merge hands out. The named tests then check that a category is created
 * where it is missing, that meal lines follow their record, that log lines and requests come in
 * order, that deselected halves are skipped and that progress is counted. pc is released before
 * the computer's file is read back.
 */
#include "SyncTestSupport.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// M2 is a day after M1, so in the modtime cases the row stamped M2 is the newer one.
const std::string M1 = "2024-05-01 09:00:00";
const std::string M2 = "2024-05-02 09:00:00";

struct RecordCase {
    const char* name;
    // A default row prints as Glucose at 08:00:00, value 100.0, in Breakfast with an empty note.
    // catID 2 prints as Lunch and catID 3 as Dinner. Rows copied to the handheld keep the
    // computer's negative RecID, as -1 does in OnlyOnComputerWithoutIdentity.
    std::vector<Row> pc, hh;
    // The modtime rules are traced by the cases. The newer modtime wins and the loser keeps its
    // own RecID. Equal modtimes change neither side, even at 80 against 100. A present modtime
    // beats an absent one. When both are absent, the handheld's 100 replaces the computer's 80.
    std::vector<std::string> pcAfter, hhAfter;
};

// Columns: RecID Type time value category note source modtime AttribDelete. <n>: a new identity.
const std::vector<RecordCase> kRecordCases = {
    {"OnlyOnComputerWithoutIdentity",
     {{.recID = -1, .modtime = M1}},
     {},
     {"-1 Glucose 08:00:00 100.0 Breakfast  <1> " + M1 + " 0"},
     {"-1 Glucose 08:00:00 100.0 Breakfast  <1> " + M1 + " 0"}},
    {"IdentityZeroCountsAsNone",
     {{.recID = -1, .source = "0", .modtime = M1}},
     {},
     {"-1 Glucose 08:00:00 100.0 Breakfast  <1> " + M1 + " 0"},
     {"-1 Glucose 08:00:00 100.0 Breakfast  <1> " + M1 + " 0"}},
    {"OnlyOnHandheldWithIdentity",
     {},
     {{.recID = 7, .time = "10:00:00", .source = "H1", .modtime = M2, .catID = 3}},
     {"-1 Glucose 10:00:00 100.0 Dinner  H1 " + M2 + " 0"},
     {"7 Glucose 10:00:00 100.0 Dinner  H1 " + M2 + " 0"}},
    {"SameContentOtherIdentitiesTakesComputers",
     {{.recID = -1, .source = "A", .modtime = M1}},
     {{.recID = 5, .time = "08:00:05", .source = "B", .modtime = M2}},
     {"-1 Glucose 08:00:00 100.0 Breakfast  A " + M1 + " 0"},
     {"5 Glucose 08:00:05 100.0 Breakfast  A " + M1 + " 0"}},
    {"SameContentSixSecondsApartIsNew",
     {{.recID = -1, .source = "A", .modtime = M1}},
     {{.recID = 5, .time = "08:00:06", .source = "B", .modtime = M2}},
     {"-1 Glucose 08:00:00 100.0 Breakfast  A " + M1 + " 0",
      "-2 Glucose 08:00:06 100.0 Breakfast  B " + M2 + " 0"},
     {"-1 Glucose 08:00:00 100.0 Breakfast  A " + M1 + " 0",
      "5 Glucose 08:00:06 100.0 Breakfast  B " + M2 + " 0"}},
    {"OtherNoteIsNotAMatch",
     {{.recID = -1, .source = "A", .modtime = M1, .note = "x"}},
     {{.recID = 5, .source = "B", .modtime = M1}},
     {"-2 Glucose 08:00:00 100.0 Breakfast  B " + M1 + " 0",
      "-1 Glucose 08:00:00 100.0 Breakfast x A " + M1 + " 0"},
     {"-1 Glucose 08:00:00 100.0 Breakfast x A " + M1 + " 0",
      "5 Glucose 08:00:00 100.0 Breakfast  B " + M1 + " 0"}},
    {"MarkedDeletedOnHandheldRemovesComputersAndStaysDeleted",
     {{.recID = -1, .source = "A", .modtime = M1}},
     {{.recID = 5, .source = "A", .modtime = M1, .deleted = 1}},
     {},
     {"5 Glucose 08:00:00 100.0 Breakfast  A " + M1 + " 1"}},
    {"MarkedDeletedWithoutCounterpartIsNotBroughtBack",
     {},
     {{.recID = 5, .source = "A", .modtime = M1, .deleted = 1}},
     {},
     {"5 Glucose 08:00:00 100.0 Breakfast  A " + M1 + " 1"}},
    {"MarkedDeletedOnComputerRemovesHandhelds",
     {{.recID = -1, .source = "A", .modtime = M1, .deleted = 1}},
     {{.recID = 5, .source = "A", .modtime = M1}},
     {"-1 Glucose 08:00:00 100.0 Breakfast  A " + M1 + " 1"},
     {}},
    {"HandheldNewerWinsKeepingComputersID",
     {{.recID = -1, .source = "A", .modtime = M1}},
     {{.recID = 5, .source = "A", .modtime = M2, .value = 120, .catID = 2}},
     {"-1 Glucose 08:00:00 120.0 Lunch  A " + M2 + " 0"},
     {"5 Glucose 08:00:00 120.0 Lunch  A " + M2 + " 0"}},
    {"ComputerNewerWinsKeepingHandheldsID",
     {{.recID = -1, .source = "A", .modtime = M2, .value = 80}},
     {{.recID = 5, .source = "A", .modtime = M1}},
     {"-1 Glucose 08:00:00 80.0 Breakfast  A " + M2 + " 0"},
     {"5 Glucose 08:00:00 80.0 Breakfast  A " + M2 + " 0"}},
    {"EqualModtimesChangeNothing",
     {{.recID = -1, .source = "A", .modtime = M1, .value = 80}},
     {{.recID = 5, .source = "A", .modtime = M1}},
     {"-1 Glucose 08:00:00 80.0 Breakfast  A " + M1 + " 0"},
     {"5 Glucose 08:00:00 100.0 Breakfast  A " + M1 + " 0"}},
    {"BothModtimesAbsentHandheldWins",
     {{.recID = -1, .source = "A", .value = 80}},
     {{.recID = 5, .source = "A"}},
     {"-1 Glucose 08:00:00 100.0 Breakfast  A  0"},
     {"5 Glucose 08:00:00 100.0 Breakfast  A null 0"}},
    {"OnlyModtimePresentWins",
     {{.recID = -1, .source = "A", .modtime = M1, .value = 80}},
     {{.recID = 5, .source = "A"}},
     {"-1 Glucose 08:00:00 80.0 Breakfast  A " + M1 + " 0"},
     {"5 Glucose 08:00:00 80.0 Breakfast  A " + M1 + " 0"}},
    {"DuplicateIdentityOnHandheldBothUpdated",
     {{.recID = -1, .source = "A", .modtime = M2, .value = 80}},
     {{.recID = 5, .source = "A", .modtime = M1},
      {.recID = 6, .time = "09:00:00", .source = "A", .modtime = M1}},
     {"-1 Glucose 08:00:00 80.0 Breakfast  A " + M2 + " 0"},
     {"5 Glucose 08:00:00 80.0 Breakfast  A " + M2 + " 0",
      "6 Glucose 08:00:00 80.0 Breakfast  A " + M2 + " 0"}},
    {"IdentityWithQuoteIsBoundNotPasted",
     {{.recID = -1, .source = "A", .modtime = M1},
      {.recID = -2, .time = "09:00:00", .source = "B", .modtime = M1}},
     {{.recID = 5, .source = "x' OR '1'='1", .modtime = M1, .deleted = 1}},
     {"-1 Glucose 08:00:00 100.0 Breakfast  A " + M1 + " 0",
      "-2 Glucose 09:00:00 100.0 Breakfast  B " + M1 + " 0"},
     {"-1 Glucose 08:00:00 100.0 Breakfast  A " + M1 + " 0",
      "5 Glucose 08:00:00 100.0 Breakfast  x' OR '1'='1 " + M1 + " 1",
      "-2 Glucose 09:00:00 100.0 Breakfast  B " + M1 + " 0"}},
};

// Named in test output by the case's name, not its bytes.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordMerge : public SyncTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordMerge, BothFilesEndAsExpected) {
    // For deletions, a handheld row marked deleted removes its computer counterpart and stays on
    // the handheld. Without a counterpart it is not brought back. A computer row marked deleted
    // stays on the computer while the handheld's counterpart is removed.
    const RecordCase& c = GetParam();
    for (const auto& r : c.pc)
        insert(pcPath, r);
    for (const auto& r : c.hh)
        insert(hhPath, r);
    auto peer = makePeer();
    // A match by content needs an equal note. 08:00:05 against 08:00:00 pairs the rows: handheld
    // row 5 takes identity A and modtime M1 but keeps its time. 08:00:06 makes two records, the
    // new one -2 on the computer.
    merge(peer);
    EXPECT_EQ(peer.lines.back(), "Done.");
    // Releases the computer's data manager before records() reads its file directly.
    pc.reset();
    EXPECT_EQ(records(pcPath), c.pcAfter);
    // In DuplicateIdentityOnHandheldBothUpdated every handheld row with identity A is updated, so
    // row 6 also moves to 08:00:00. In IdentityWithQuoteIsBoundNotPasted the deleted row's
    // identity holds a quote and an OR clause. Both computer rows survive, which shows the match
    // took that text as one value instead of reading it as SQL.
    EXPECT_EQ(records(hhPath), c.hhAfter);
}

// Each instance is named after RecordCase::name, so every name must be unique and valid as a gtest
// name.
INSTANTIATE_TEST_SUITE_P(Cases, RecordMerge, ::testing::ValuesIn(kRecordCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The computer has no category 40, so the merge creates Gym there. The check finds the category by
// name, not by ID 40.
TEST_F(SyncTest, RecordInCategoryMissingOnTheOtherSideCreatesIt) {
    exec(hhPath, "INSERT INTO Categories (CatName, CatChanged, CatID, SortOrder) VALUES ('Gym', 0, 40, 8)");
    insert(hhPath, {.recID = 5, .source = "H", .modtime = M1, .catID = 40});
    auto peer = makePeer();
    merge(peer);
    EXPECT_EQ(pc->categoryNameForID(pc->categoryIDForName("Gym")), "Gym");
    pc.reset();
    EXPECT_EQ(records(pcPath), std::vector<std::string>{"-1 Glucose 08:00:00 100.0 Gym  H " + M1 + " 0"});
}

// The meal's line in Meals, keyed by handheld RecID 5, arrives on the computer under the record's
// new RecID -1.
TEST_F(SyncTest, MealAddedToTheOtherSideKeepsItsLines) {
    insert(hhPath,
           {.recID = 5, .source = "MEAL", .modtime = M1, .value = 45, .type = "Food", .label = "Carbs"});
    exec(hhPath,
         "INSERT INTO Meals (RecID, RecKey, FoodDesc, ServingDesc, Carbs, Servings) VALUES (5, 1, 'Toast', "
         "'slice', 15, 3)");
    auto peer = makePeer();
    merge(peer);
    pc.reset();
    EXPECT_EQ(records(pcPath),
              std::vector<std::string>{"-1 Food 08:00:00 45.0 Breakfast  MEAL " + M1 + " 0"});
    EXPECT_EQ(dump(pcPath, "SELECT RecID, FoodDesc, Carbs, Servings FROM Meals"),
              std::vector<std::string>{"-1 Toast 15.0 3.0"});
}

// With a single computer record, every step of both halves is still logged, and "Removing deleted
// items..." appears once per half. The merge uploads with "/postdata" and sends "SyncFinished"
// before "/done", whereas copyHHtoPC sends it after.
TEST_F(SyncTest, MergeLogsEveryStepInOrder) {
    insert(pcPath, {.recID = -1, .source = "A", .modtime = M1});
    auto peer = makePeer();
    merge(peer);
    const std::vector<std::string> expected{"Starting sync...",
                                            "Transferring handheld data...",
                                            "Opening handheld data...",
                                            "Syncing records...",
                                            "Removing deleted items...",
                                            "Finding new records",
                                            "Merging records...",
                                            "Updating previously synced records...",
                                            "Syncing foods...",
                                            "Removing deleted items...",
                                            "Finding new foods...",
                                            "Comparing foods (step 1 of 2)...",
                                            "Comparing foods (step 2 of 2)...",
                                            "Merging foods...",
                                            "Updating previously synced foods...",
                                            "Sending data to handheld...",
                                            "Updating desktop data...",
                                            "Cleaning up...",
                                            "Refreshing data...",
                                            "Done."};
    EXPECT_EQ(peer.lines, expected);
    EXPECT_EQ(peer.requests, (std::vector<std::string>{"/lock", "/getdata", "/postdata", "SyncFinished",
                                                       "/done", "remove", "ReloadData"}));
}

// With both halves deselected, each half writes its skip line and the computer's record never
// reaches the handheld.
TEST_F(SyncTest, DeselectedHalvesAreSkippedWithTheirLines) {
    insert(pcPath, {.recID = -1, .source = "A", .modtime = M1});
    auto peer = makePeer();
    merge(peer, {.includeRecords = false, .includeFoods = false});
    EXPECT_NE(
        std::find(peer.lines.begin(), peer.lines.end(), "Record sync deselected. Skipping record sync."),
        peer.lines.end());
    EXPECT_NE(std::find(peer.lines.begin(), peer.lines.end(), "Foods sync deselected. Skipping food sync."),
              peer.lines.end());
    EXPECT_TRUE(records(hhPath).empty());
}

// Inserts 2500 computer records with identities S1 to S2500 and RecIDs -1 to -2500 in one
// transaction. Progress lines appear at 1000 and 2000, and once more at the total of 2500 even
// though it is not a multiple of 1000.
TEST_F(SyncTest, ProgressIsLoggedEveryThousandItems) {
    SqlConnection db(pcPath);
    ASSERT_TRUE(db.open());
    db.beginTransaction();
    for (int i = 1; i <= 2500; ++i)
        db.executeUpdate(
            "INSERT INTO RecData (RecID, CatID, Label, NoteField, RecPos, TimeField, Type, ValueField, "
            "source, modtime) VALUES (?, 1, 'mg/dL', '', 0, 2460000 + ? / 100.0, 'Glucose', 90, ?, ?)",
            -i, i, fmt::format("S{}", i), M1);
    db.commit();
    db.close();
    auto peer = makePeer();
    // Foods are left out, so every progress line comes from the record half.
    merge(peer, {.includeRecords = true, .includeFoods = false});
    std::vector<std::string> progress;
    // Keeps, in order, only the lines that start with "Processed".
    for (const auto& l : peer.lines)
        if (l.rfind("Processed", 0) == 0) progress.push_back(l);
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Processed 1000 of 2500 items", "Processed 2000 of 2500 items",
                                        "Processed 2500 of 2500 items"}));
}

} // namespace
