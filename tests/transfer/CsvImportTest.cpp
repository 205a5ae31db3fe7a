/*
 * End-to-end tests of the CSV import through the ImportTest fixture, which writes the text to a
 * file, runs the import and records the alerts shown. kCases drives one test that checks, per
 * file, the outcome, the last alert, the rows stored, the backups made and the reloads. The other
 * tests cover the category question and its answers, categories created by name, save order and
 * record IDs with progress reports, food and unit handling, the missing-file paths and text
 * encodings. Each test checks the database directly with SQL counts after the import.
 */
#include "ImportTestSupport.h"
#include "store/VTFoodItem.h"
#include "store/VTMealRecord.h"

#include <cstdio>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::string_literals;

namespace {

const std::string kFinal7 =
    "Imported 7 records.  Please review your data to verify the imported data.\n\nAn automatic backup was "
    "made before importing the data.  If you need to undo the import, choose 'Show Automatic Backups' from "
    "the 'File' menu, then drag the backup file to the Vantrel icon in the dock.";

// Rows count the header as row 1, so the first data row is 2; details is appended straight after
// the colon.
std::string rowError(int row, const std::string& details) {
    return "Error importing data at row " + std::to_string(row) +
           ". This is usually caused by not having the rows and columns of your data in the required CSV "
           "format. Please double-check your data.\n\nError details for support:" +
           details;
}

// Alerts are compared whole, so the double and triple spaces in these messages must match exactly.
std::string unparseableValue(int row) {
    return "Invalid data at row " + std::to_string(row) +
           ".  Can't parse value column.   Please make sure there is a valid numeric value in this column.";
}

// BP is listed neither here nor as importable; the BP case expects this message.
std::string unknownType(int row) {
    return "Invalid data at row " + std::to_string(row) +
           ".  Unknown record type.  Type column should be one of: Glucose, Food, Medication, Exercise, "
           "Weight, or Note.";
}

std::string noLabel(int row) {
    return "Invalid data at row " + std::to_string(row) +
           ".  No label column.  If you are importing exercise or medication records, please include a "
           "'Label' column in your data.";
}

// One import scenario with the exact alert and record count it must end with.
struct ImportCase {
    const char* name;
    std::string csv;
    // In this table, only files without a category column get an answer; the others pass nullopt.
    std::optional<AlertButton> answer; // to the category question, when it is asked
    std::string message;               // the last alert; empty: the final message
    int imported;                      // records in the file afterwards
    // An SQL condition that the test counts over RecData; the default "1" holds for every row, so
    // only the total is checked.
    const char* check = "1";           // a condition that all imported rows meet
};

// The behaviours of the import, one file each. Every failing case must leave no record and no backup.
const ImportCase kCases[] = {
    {"time and value only: glucose, unfiled", "Time,Value\n2024-03-05 08:00,104\n2024-03-05 12:00,140\n",
     AlertButton::Alternate, "", 2, "Type='Glucose' AND CatID=0 AND Label IN ('mg/dL', 'mmol/L')"},
    {"TYPE in capitals selects the type column", "TYPE,time,value,category\nNote,2024-03-05 08:00,,A\n",
     std::nullopt, "", 1, "Type='Note'"},
    {"a blank at the start of the line hides type", " type,time,value,category\nNote,2024-03-05 08:00,5,A\n",
     std::nullopt, "", 1, "Type='Glucose' AND ValueField=5"},
    {"a blank after a separator is skipped", "time, type,value,category\n2024-03-05 08:00, weight,80.25,A\n",
     std::nullopt, "", 1, "Type='Weight' AND ValueField=80.25"},
    {"a blank after type prevents the match", "type ,time,value,category\nNote,2024-03-05 08:00,5,A\n",
     std::nullopt, "", 1, "Type='Glucose'"},
    {"quoted commas, doubled quotes and line breaks",
     "time,value,note,category\n2024-03-05 08:00,5,\"a, \"\"b\"\"\nc\",A\n", std::nullopt, "", 1,
     "NoteField='a, \"b\"' || char(10) || 'c'"},
    {"note row needs no value", "type,time,value,category\nnOtE,2024-03-05 08:00,,A\n", std::nullopt, "", 1,
     "Type='Note' AND ValueField=0"},
    {"food row becomes a meal of one line", "type,time,value,category\nFood,2024-03-05 08:00,45,A\n",
     std::nullopt, "", 1, "Type='Food' AND ValueField=45 AND Label='Carbs'"},
    {"medication and exercise take their label",
     "type,time,value,label,category\nMedication,2024-03-05 08:00,4.5,Humalog,A\nexercise,2024-03-05 "
     "09:00,30,Walk,A\n",
     std::nullopt, "", 2, "Label IN ('Humalog','Walk')"},
    {"medication without label column",
     "type,time,value,category\nGlucose,2024-03-05 08:00,5,A\n"
     "Medication,2024-03-05 08:00,5,A\n",
     std::nullopt, noLabel(3), 0},
    {"BP cannot be imported", "type,time,value,category\nGlucose,2024-03-05 08:00,5,A\nBP,2024-03-05,120,A\n",
     std::nullopt, unknownType(3), 0},
    {"bad value on line 7 saves none of rows 2 to 6",
     "time,value,category\n2024-03-01,1,A\n2024-03-02,2,A\n2024-03-03,3,A\n2024-03-04,4,A\n2024-03-05,5,A\n"
     "2024-03-06,x,A\n",
     std::nullopt, unparseableValue(7), 0},
    {"no time column fails every row", "value,category\n5,A\n", std::nullopt,
     rowError(2, "Missing column: The file has no 'time' column."), 0},
    {"no value column fails rows that need one",
     "type,time,category\nNote,2024-03-05,A\nGlucose,2024-03-05,A\n", std::nullopt,
     rowError(3, "Missing column: The file has no 'value' column."), 0},
    {"ragged row", "time,value,category\n2024-03-05 08:00,5,A\n2024-03-05 09:00,6\n", std::nullopt,
     rowError(3, "Missing field: The row has 2 fields; the 'category' column is field 3."), 0},
    {"date that cannot be read", "time,value,category\nsoon,5,A\n", std::nullopt,
     rowError(2, "Invalid date: Can't read 'soon' as a date and time."), 0},
    {"impossible date", "time,value,category\n2024-02-30 08:00,5,A\n", std::nullopt,
     rowError(2, "Invalid date: Can't read '2024-02-30 08:00' as a date and time."), 0},
    {"1e309", "time,value,category\n2024-03-05,1e309,A\n", std::nullopt, unparseableValue(2), 0},
    {"NaN", "time,value,category\n2024-03-05,NaN,A\n", std::nullopt, unparseableValue(2), 0},
    {"--5", "time,value,category\n2024-03-05,--5,A\n", std::nullopt, unparseableValue(2), 0},
    {"a number too large for a double", "time,value,category\n2024-03-05," + std::string(400, '9') + ",A\n",
     std::nullopt, unparseableValue(2), 0},
    {"blanks around a number and a sign", "time,value,category\n2024-03-05, +5.5 ,A\n", std::nullopt, "", 1,
     "ValueField=5.5"},
    {"date and time columns are joined", "date,time,value,category\n3/5/24,2:30 PM,5,A\n", std::nullopt, "",
     1, "1"},
    {"only a header", "time,value,category\n", std::nullopt,
     "Imported 0 records.  Please review your data to verify the imported data.\n\nAn automatic backup was "
     "made before importing the data.  If you need to undo the import, choose 'Show Automatic Backups' from "
     "the 'File' menu, then drag the backup file to the Vantrel icon in the dock.",
     0},
    {"empty file", "", std::nullopt, "Unable to read file", 0},
    {"NUL bytes stay in the note", "time,value,note,category\n2024-03-05,5,a\0b,A\n"s, std::nullopt, "", 1,
     "length(CAST(NoteField AS BLOB))=3"},
    {"binary junk", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\x01\x02"s, std::nullopt,
     rowError(2, "Missing column: The file has no 'time' column."), 0},
};

class CsvImportCases : public ImportTest {};

TEST_F(CsvImportCases, EachFileImportsExactlyOrStopsWithItsMessage) {
    // Each case starts from empty record and meal tables and an empty backup folder, so the counts
    // and backups seen belong to this import alone.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM RecData"));
        ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM Meals"));
        for (const auto& f : backups())
            std::filesystem::remove(std::filesystem::path(VTDataManager::autoBackupDir()) / f);
        // The fixture counts reloads; a finished import must reload exactly once and a stopped one
        // not at all.
        const int reloadsBefore = reloads;
        const auto result = importText(c.csv, c.answer);
        // An empty expected message means success, whose final alert begins "Imported N records.".
        if (c.message.empty()) {
            EXPECT_EQ(result.outcome, CsvImport::Outcome::Imported);
            EXPECT_TRUE(lastAlertText().starts_with("Imported " + std::to_string(c.imported) + " records."))
                << lastAlertText();
        } else {
            EXPECT_EQ(lastAlertText(), c.message);
        }
        EXPECT_EQ(result.count, c.imported);
        EXPECT_EQ(count(), c.imported);
        // For failing cases both sides are 0, so this only bites on imports that stored rows.
        EXPECT_EQ(count(c.check), c.imported) << c.check;
        const bool imported = result.outcome == CsvImport::Outcome::Imported;
        // "only a header" still finishes as Imported with 0 records and so makes one backup;
        // "empty file" stops with "Unable to read file" and makes none.
        EXPECT_EQ(backups().size(), imported ? 1u : 0u);
        EXPECT_EQ(reloads - reloadsBefore, imported ? 1 : 0);
    }
}

TEST_F(CsvImportCases, RowErrorsResetTheWindowTitle) {
    // The date "soon" fails at row 2, and the window title must be back to "Vantrel" after the
    // error alert.
    importText("time,value,category\nsoon,5,A\n");
    EXPECT_EQ(env.ui().windowTitle(), "Vantrel");
}

TEST_F(ImportTest, CategoryQuestionAndItsThreeAnswers) {
    // Two readings around 7:00 in category 1 within 30 days make the guess choose it.
    ASSERT_TRUE(dm->db().executeUpdate(
        "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField) VALUES "
        "(-1,'',1,'mg/dL',0,?,'Glucose',100), (-2,'',1,'mg/dL',0,?,'Glucose',110)",
        local(2024, 3, 1, 7, 10), local(2024, 3, 2, 7, 20)));
    const std::string csv = "Time,Value\n2024-03-05 07:15,104\n";

    // Other is the Cancel button: the import ends Cancelled after the single question alert. The
    // two seeded rows stay the only records, and no backup is made.
    EXPECT_EQ(importText(csv, AlertButton::Other).outcome, CsvImport::Outcome::Cancelled);
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    const Alert& q = env.ui().alerts().front();
    EXPECT_EQ(q.message, "Import CSV");
    EXPECT_EQ(q.informativeText, CsvImport::kCategoryQuestion);
    EXPECT_EQ(q.defaultButton, "Guess categories");
    EXPECT_EQ(q.alternateButton, "Import as Unfiled");
    EXPECT_EQ(q.otherButton, "Cancel");
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(backups().empty());

    // Default ("Guess categories") files the 7:15 reading under category 1 from the seeded
    // readings; Alternate ("Import as Unfiled") gives CatID 0.
    EXPECT_EQ(importText(csv, AlertButton::Default).count, 1);
    EXPECT_EQ(count("ValueField=104 AND CatID=1"), 1);
    EXPECT_EQ(importText(csv, AlertButton::Alternate).count, 1);
    EXPECT_EQ(count("ValueField=104 AND CatID=0"), 1);
}

TEST_F(ImportTest, CategoriesByNameAndThoseCreatedBeforeAStopRemain) {
    // The category count and the first category's name from before the import.
    const auto before = dm->categoryList().size();
    const std::string first = dm->categoryList().front()->catName();
    // Data rows 2 to 5 use an existing name, a new name and an empty name, then a bad value on row
    // 5 that stops the import.
    importText("time,value,category\n2024-03-05,1," + first +
               "\n2024-03-05,2,Brand New\n2024-03-05,3,\n"
               "2024-03-05,x,Another\n");
    EXPECT_EQ(lastAlertText(), unparseableValue(5));
    EXPECT_EQ(count(), 0);
    // "Brand New" was created as its row was read; the empty name created nothing.
    EXPECT_EQ(dm->categoryList().size(), before + 1);
    // After reloading from the file the count is still one higher, so the created category was
    // stored even though no record was.
    dm->refresh();
    EXPECT_EQ(dm->categoryList().size(), before + 1);

    // The same rows without the bad one: the existing name, the now existing "Brand New" and the
    // empty name, which goes to CatID 0.
    const auto r = importText("time,value,category\n2024-03-05,1," + first +
                              "\n2024-03-05,2,Brand New\n"
                              "2024-03-05,3,\n");
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(count("CatID=" + std::to_string(dm->categoryList().front()->catID()) + " AND ValueField=1"), 1);
    EXPECT_EQ(count("CatID=" + std::to_string(dm->categoryIDForName("Brand New")) + " AND ValueField=2"), 1);
    EXPECT_EQ(count("CatID=0 AND ValueField=3"), 1);
}

// 2500 exercise rows whose value is the row index, so each record's ID can be matched to its place
// in the file.
TEST_F(ImportTest, SavesInFileOrderWithDescendingIDsAndReportsProgress) {
    std::string csv = "type,time,value,label,note,category\n";
    for (int i = 0; i < 2500; ++i)
        csv += "Exercise,2024-03-05 08:00," + std::to_string(i) + ",Walk,n" + std::to_string(i) + ",A\n";
    std::vector<CsvImport::Progress> seen;
    CsvImport import(dm, env.ui());
    import.setProgressCallback([&](const CsvImport::Progress& p) { seen.push_back(p);
});
// With RecData empty, IDs start at -1 and descend in file order: the first row (value 0) gets -1
// and the last (value 2499) gets -2500.
ASSERT_EQ(import.importFile(writeFile("many.csv", csv)).count, 2500);
EXPECT_EQ(dm->db().intForQuery("SELECT ValueField FROM RecData WHERE RecID=-1"), 0);
EXPECT_EQ(dm->db().intForQuery("SELECT ValueField FROM RecData WHERE RecID=-2500"), 2499);
ASSERT_FALSE(seen.empty());
// The final report shows every row saved and counted and every byte read; earlier reports may lag
// but never go backwards.
EXPECT_EQ(seen.back().rowsSaved, 2500u);
EXPECT_EQ(seen.back().rowsTotal, 2500u);
EXPECT_EQ(seen.back().bytesRead, csv.size());
for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].rowsRead, seen[i - 1].rowsRead);
    EXPECT_GE(seen[i].rowsSaved, seen[i - 1].rowsSaved);
}
} // namespace

// A food row is stored as a meal with one line named "Food", whose carbs are the row's value and
// whose servings are 1.
TEST_F(ImportTest, FoodRowHoldsOneLineNamedFood) {
    ASSERT_EQ(importText("type,time,value,category\nFood,2024-03-05 12:00,45,A\n").count, 1);
    auto records = dm->loadRecords();
    ASSERT_EQ(records.size(), 1u);
    auto& meal = dynamic_cast<VTMealRecord&>(*records[0]);
    ASSERT_EQ(meal.foods().size(), 1u);
    EXPECT_EQ(meal.foods()[0]->foodDesc, "Food");
    EXPECT_EQ(meal.foods()[0]->carbs, 45);
    EXPECT_EQ(meal.foods()[0]->servings, 1);
}

// With mgdlUnits set, a glucose row labelled mmol/L keeps that unit, while an empty label gets
// mg/dL. Weight's "LB" is stored as "lb"; all four rows are imported.
TEST_F(ImportTest, UnitsNamedByTheFileAreKeptForGlucoseAndWeight) {
    env.settings().setBool("mgdlUnits", true);
    ASSERT_EQ(
        importText("type,time,value,label,category\nGlucose,2024-03-05,6.5,mmol/L,A\n"
                   "Glucose,2024-03-05,120,,A\nWeight,2024-03-05,180,LB,A\nWeight,2024-03-05,80,stone,A\n")
            .count,
        4);
    EXPECT_EQ(count("Type='Glucose' AND Label='mmol/L' AND ValueField=6.5"), 1);
    EXPECT_EQ(count("Type='Glucose' AND Label='mg/dL' AND ValueField=120"), 1);
    EXPECT_EQ(count("Type='Weight' AND Label='lb'"), 1);
}

TEST_F(ImportTest, NoDataFileAndUnreadableFile) {
    // Without a data manager the import stops at once with its own alert and never shows an open
    // panel.
    CsvImport none(nullptr, env.ui());
    EXPECT_EQ(none.importCSV().outcome, CsvImport::Outcome::NoDataFile);
    EXPECT_EQ(lastAlertText(), "To import records, open a data file first.");
    EXPECT_TRUE(env.ui().panels().empty());

    CsvImport import(dm, env.ui());
    // With no path queued the open panel counts as cancelled; it offers txt and csv files.
    EXPECT_EQ(import.importCSV().outcome, CsvImport::Outcome::Cancelled); // the panel was cancelled
    ASSERT_EQ(env.ui().panels().size(), 1u);
    EXPECT_EQ(env.ui().panels()[0].allowedExtensions, (std::vector<std::string>{"txt", "csv"}));

    const auto missing = env.path("missing.csv").string();
    // A missing path and a directory both end Unreadable, with no records and no backup.
    env.ui().queueOpenPanel({missing});
    EXPECT_EQ(import.importCSV().outcome, CsvImport::Outcome::Unreadable);
    EXPECT_TRUE(lastAlertText().starts_with("Error opening file " + missing)) << lastAlertText();
    EXPECT_EQ(import.importFile(env.root().string()).outcome, CsvImport::Outcome::Unreadable);
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(backups().empty());
}

// Bytes of a UTF-16 or UTF-32 text with its byte order mark.
template <class Text> std::string withMark(const Text& text, bool little) {
    // Each code unit is written as 2 or 4 bytes, least significant first when little. For example,
    // the mark 0xFEFF becomes FF FE in little-endian UTF-16 and FE FF in big-endian.
    constexpr size_t width = sizeof(typename Text::value_type);
    std::string out;
    auto put = [&](char32_t unit) {
        for (size_t i = 0; i < width; ++i) {
            const size_t shift = little ? i * 8 : (width - 1 - i) * 8;
            out += static_cast<char>((unit >> shift) & 0xFF);
        }
    };
    put(0xFEFF);
    for (auto unit : text)
        put(static_cast<char32_t>(unit));
    return out;
}

TEST_F(ImportTest, TextEncodingsKeepTheirAccents) {
    const std::u16string text16 = u"time,value,note,category\n2024-03-05,5,caf\u00e9 cr\u00e8me \u20ac,A\n";
    const std::u32string text32 = U"time,value,note,category\n2024-03-05,5,caf\u00e9 cr\u00e8me \u20ac,A\n";
    const std::string utf8 =
        "time,value,note,category\n2024-03-05,5,caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC,A\n";
    struct EncodingCase {
        const char* name;
        std::string bytes;
    };
    // The same note in each encoding: every form must store the same UTF-8 note. The Windows-1252
    // and plain UTF-8 forms carry no mark.
    const EncodingCase cases[] = {
        {"Windows-1252 from a spreadsheet",
         "time,value,note,category\n2024-03-05,5,caf\xE9 cr\xE8me \x80,A\n"},
        {"UTF-8", utf8},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8},
        {"UTF-16 LE", withMark(text16, true)},
        {"UTF-16 BE", withMark(text16, false)},
        {"UTF-32 LE", withMark(text32, true)},
        {"UTF-32 BE", withMark(text32, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing records between cases lets the single-row NoteField query read only this case's
        // row.
        ASSERT_TRUE(dm->db().executeUpdate("DELETE FROM RecData"));
        CsvImport import(dm, env.ui());
        ASSERT_EQ(import.importFile(writeFile("enc.csv", c.bytes)).count, 1) << lastAlertText();
        EXPECT_EQ(dm->db().stringForQuery("SELECT NoteField FROM RecData"),
                  "caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC");
    }
}

} // namespace
