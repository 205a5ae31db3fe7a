// The CSV import in the window: the scripted chooser and question, the final message, and a cancel in
// the progress dialog that leaves the file as it was.
#include "gui/transfer/ImportDialog.h"

#include "GuiTestSupport.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <filesystem>

namespace vantrel::test {
namespace {

// Each test opens a copy of the default data file with a UTC locale and shows a plain parent
// window for the dialogs; choosers and alerts go through env.ui(), which gives the answers queued
// beforehand and records what was shown.
class ImportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
        window.show();
    }
    void TearDown() override { Locale::setInstance(nullptr); }

    // Counts every record in the file, since loadRecords is given no condition.
    std::size_t recordCount() { return dm->loadRecords(std::nullopt).size(); }
    // Counts the entries in the auto-backup directory; a missing directory counts as zero, because
    // the iterator's error ends the loop.
    static std::size_t backupCount() {
        std::size_t n = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(VTDataManager::autoBackupDir(), ec), end;
             !ec && it != end; it.increment(ec))
            ++n;
        return n;
    }
    // Writes a two-column CSV of `rows` January 2026 morning readings, with the modulo steps
    // keeping the day, hour and minute in range; for example row 30 gives "01/3/2026 7:40 AM,110".
    std::string csvOf(int rows) {
        std::string text = "Time,Value\n";
        for (int i = 0; i < rows; ++i)
            text += "01/" + std::to_string(1 + i % 28) + "/2026 " + std::to_string(1 + i % 12) + ":" +
                    std::to_string(10 + i % 50) + " AM," + std::to_string(80 + i % 100) + "\n";
        const std::string path = env.path("import.csv").string();
        writeFile(path, text);
        return path;
    }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> dm;
    QWidget window;
};

TEST_F(ImportDialogTest, SmallFileThroughChooserAndQuestion) {
    env.ui().queueOpenPanel({csvOf(3)});
    env.ui().queueAnswer(AlertButton::Alternate); // "Import as Unfiled"
    int reloads = 0;
    const int token = NotificationCenter::instance().addObserver(
        kReloadDataNotification, [&](const std::string&, const std::any&) { ++reloads; });
    // importCsvInWindow takes the manager through a lambda and runs the whole flow: chooser,
    // category question, import and final message.
    const auto result = importCsvInWindow([this] { return dm; }, &window);
    NotificationCenter::instance().removeObserver(token);

    EXPECT_EQ(result.outcome, CsvImport::Outcome::Imported);
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(recordCount(), 3u);
    // A successful import posts ReloadData exactly once.
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(env.ui().panels().size(), 1u);
    EXPECT_EQ(env.ui().panels()[0].allowedExtensions, (std::vector<std::string>{"txt", "csv"}));
    const auto& alerts = env.ui().alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].informativeText, CsvImport::kCategoryQuestion);
    EXPECT_EQ(alerts[1].message, "Import CSV");
    EXPECT_EQ(alerts[1].informativeText.rfind("Imported 3 records.  Please review your data", 0), 0u);
    // "Unfiled" shows as category ID 0 on every imported record.
    for (const auto& rec : dm->loadRecords(std::nullopt))
        EXPECT_EQ(rec->catID(), 0);
}

TEST_F(ImportDialogTest, NoFileOpenAndCancelledChooser) {
    // With no file open the chooser is never shown, and a single alert says why.
    const auto none = importCsvInWindow([] { return nullptr; }, &window);
    EXPECT_EQ(none.outcome, CsvImport::Outcome::NoDataFile);
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    EXPECT_EQ(env.ui().alerts()[0].informativeText, "To import records, open a data file first.");

    // An empty list from the chooser counts as a cancel: no question is asked and no alert is
    // added.
    env.ui().queueOpenPanel({});
    EXPECT_EQ(importCsvInWindow([this] { return dm; }, &window).outcome, CsvImport::Outcome::Cancelled);
    EXPECT_EQ(env.ui().alerts().size(), 1u);
}

TEST_F(ImportDialogTest, CancelWhileSavingLeavesTheFileAsItWas) {
    const std::string path = csvOf(5000);
    const std::size_t backupsBefore = backupCount();
    const std::string fileBefore = readFile(dm->databasePath());
    // Cancels once while rows are still being read and rowsTotal is still 0, and once after 2000
    // rows have been saved; each pass uses a new dialog on the same file.
    for (const bool whileSaving : {false, true}) {
        SCOPED_TRACE(whileSaving ? "while saving" : "while checking");
        ImportDialog dialog([this] { return dm; }, &window);
        // A minimum duration of zero shows the progress dialog at once, so its cancel button
        // exists when the hook first fires.
        dialog.setMinimumDuration(0);
        bool clicked = false;
        dialog.setProgressHook([&](const CsvImport::Progress& p) {
            const bool now = whileSaving ? p.rowsSaved >= 2000 : (p.rowsRead >= 2000 && p.rowsTotal == 0);
            // `clicked` keeps the cancel to a single click even though the hook keeps being called
            // afterwards.
            if (clicked || !now) return;
            QProgressDialog* progress = dialog.progressDialog();
            ASSERT_TRUE(progress->isVisible());
            auto* cancel = progress->findChild<QPushButton*>();
            ASSERT_TRUE(cancel);
            // The click goes to the dialog's real button, the same path a user's cancel takes.
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
        });
        env.ui().queueAnswer(AlertButton::Alternate);
        const auto alertsBefore = env.ui().alerts().size();
        const auto result = dialog.runWithFile(path);
        EXPECT_TRUE(clicked);
        EXPECT_EQ(result.outcome, CsvImport::Outcome::Cancelled);
        EXPECT_EQ(recordCount(), 0u);
        EXPECT_EQ(env.ui().alerts().size(), alertsBefore + 1); // only the category question
        // A cancelled import shows no final message and leaves no new backup behind.
        EXPECT_EQ(backupCount(), backupsBefore);
    }
    // After both cancels the data file's bytes match those from before, so even the 2000 saved
    // rows did not remain.
    EXPECT_EQ(readFile(dm->databasePath()), fileBefore);

    // Not cancelled, the same file imports whole.
    ImportDialog dialog([this] { return dm; }, &window);
    env.ui().queueAnswer(AlertButton::Alternate);
    // Without a cancel, the same file imports all 5000 rows.
    EXPECT_EQ(dialog.runWithFile(path).count, 5000);
    EXPECT_EQ(recordCount(), 5000u);
}

} // namespace
} // namespace vantrel::test
