// The report view's logic: the list, a run with the filter's condition, the CSV save panel and its file,
// printing and PDF parameters, and the reload after another file was opened.
#include "app/ReportViewController.h"

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace vantrel::test {
namespace {

// The whole file is read as bytes; a file that cannot be opened gives an empty string.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file is replaced by the text, in binary so that no line endings are changed.
void writeWholeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every test starts in UTC with one glucose reading of 123 stored and viewDidLoad already called.
// Each page the controller shows is recorded in pages.
class ReportViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
        addGlucose(*dm, 1'700'000'000, 123);
        controller = std::make_unique<ReportViewController>([this] { return dm; });
        controller->setPageHandler([this](const ReportViewController::Page& page) { pages.push_back(page); });
        controller->viewDidLoad();
    }
    void TearDown() override {
        // The controller is destroyed first, while the locale it may use is still set.
        controller.reset();
        Locale::setInstance(nullptr);
    }

    // Being static, this also works on files other than dm. An ASSERT failing here returns only
    // from this helper, not from the test.
    static void addGlucose(VTDataManager& file, double time, double value) {
        VTGlucRecord rec;
        rec.setTime(Date{time});
        rec.setValue(value);
        ASSERT_TRUE(file.saveRecord(rec));
    }
    // This finds the list row of a report by its class name; a missing report fails the test and
    // gives -1.
    int rowOf(const std::string& className) {
        const auto& list = controller->reports();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->className() == className) return static_cast<int>(i);
        ADD_FAILURE() << "no report " << className;
        return -1;
    }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> dm;
    std::unique_ptr<ReportViewController> controller;
    std::vector<ReportViewController::Page> pages;
};

TEST_F(ReportViewControllerTest, ListInOrderFirstSelectedAndShownWithBaseURL) {
    const auto expected = VTReport::availableReports();
    ASSERT_EQ(controller->reports().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(controller->reports()[i]->className(), expected[i]->className());
    // Row 0 is selected from the start, but no report is current until doReport has run.
    EXPECT_EQ(controller->selectedRow(), 0);
    EXPECT_EQ(controller->currentReport(), nullptr);

    controller->setSelectedRow(rowOf("RecordListReport"));
    ASSERT_EQ(controller->doReport(), ReportViewController::Outcome::Shown);
    ASSERT_EQ(pages.size(), 1u);
    // The shown page carries VTReport's base URL, and its HTML includes the stored 123.
    EXPECT_EQ(pages[0].baseURL, VTReport::baseURL());
    EXPECT_NE(pages[0].html.find("123"), std::string::npos);
    EXPECT_EQ(controller->currentReport(), controller->selectedReport());
    EXPECT_TRUE(env.ui().alerts().empty());
}

TEST_F(ReportViewControllerTest, RunUsesTheFilterCondition) {
    addGlucose(*dm, 1'500'000'000, 456); // 2017, outside the range below
    auto& filter = controller->filterViewController();
    // setSQL builds the condition from the minimum date, and the run hands that same condition to
    // the report.
    filter.setMinDate(Date{1'690'000'000});
    filter.setSQL();
    controller->setSelectedRow(rowOf("RecordListReport"));
    ASSERT_EQ(controller->doReport(), ReportViewController::Outcome::Shown);
    EXPECT_NE(pages.back().html.find("123"), std::string::npos);
    EXPECT_EQ(pages.back().html.find("456"), std::string::npos);
    EXPECT_EQ(controller->currentReport()->filterSQL(), filter.filterSQL());
}

TEST_F(ReportViewControllerTest, PrintingNeedsAShownReportAndTakesItsOrientation) {
    // With no report shown, printing gives one alert and no settings, and a PDF gives no request
    // either.
    EXPECT_FALSE(controller->printReport());
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    EXPECT_EQ(env.ui().alerts()[0].message, "Print Report");
    EXPECT_EQ(env.ui().alerts()[0].informativeText, "To print, create a report in the 'Reports' area.");
    EXPECT_FALSE(controller->savePdf());

    for (const auto& report : controller->reports()) {
        // Save-only reports are never shown, so they are skipped.
        if (report->saveOnly()) continue;
        SCOPED_TRACE(report->className());
        controller->setSelectedRow(rowOf(report->className()));
        ASSERT_EQ(controller->doReport(), ReportViewController::Outcome::Shown);
        const auto settings = controller->printReport();
        ASSERT_TRUE(settings);
        // The orientation comes from each report, and the rest is the same for every report: a
        // 50-point margin, backgrounds printed, no vertical centring.
        EXPECT_EQ(settings->orientation, report->printingOrientation());
        EXPECT_EQ(settings->marginPoints, 50);
        EXPECT_TRUE(settings->printBackgrounds);
        EXPECT_FALSE(settings->centerVertically);
    }
}

TEST_F(ReportViewControllerTest, CsvReportGoesToTheSavePanelsFile) {
    controller->setSelectedRow(rowOf("RecordListReport"));
    controller->doReport();
    VTReport* shown = controller->currentReport();

    const std::string path = env.path("export.csv").string();
    env.ui().queueSavePanel(path);
    controller->setSelectedRow(rowOf("CSVExportReport"));
    ASSERT_EQ(controller->doReport(), ReportViewController::Outcome::Saved);
    const auto& panel = env.ui().panels().back();
    EXPECT_EQ(panel.title, "Save report");
    EXPECT_EQ(panel.prompt, "Save exported data");
    EXPECT_EQ(panel.message, "Enter a name to save the exported data");
    EXPECT_EQ(panel.initialName, "Vantrel Report");
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"csv"});
    // The saved file is the selected report's html(), written exactly as it is.
    EXPECT_EQ(readWholeFile(path), controller->selectedReport()->html());
    EXPECT_NE(readWholeFile(path).find("123"), std::string::npos);
    // Only one page was ever shown, the earlier list report.
    EXPECT_EQ(controller->currentReport(), shown); // an export never becomes the printed report
    EXPECT_EQ(pages.size(), 1u);

    // Cancelled: the file stays as it was.
    std::filesystem::resize_file(path, 3);
    env.ui().queueSavePanel(std::nullopt);
    EXPECT_EQ(controller->doReport(), ReportViewController::Outcome::SaveCancelled);
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
}

TEST_F(ReportViewControllerTest, UnwritableCsvPathKeepsTheOldFileAndSaysWhy) {
    // A path below a plain file fails even for root.
    const std::string blocker = env.path("plainfile").string();
    writeWholeFile(blocker, "x");
    // The chosen path sits under a plain file, so opening it must fail.
    env.ui().queueSavePanel(blocker + "/export.csv");
    controller->setSelectedRow(rowOf("CSVMealExportReport"));
    EXPECT_EQ(controller->doReport(), ReportViewController::Outcome::Failed);
    ASSERT_FALSE(env.ui().alerts().empty());
    EXPECT_EQ(env.ui().alerts().back().message, "Export report");
    // rfind from position 0 returns 0 only when the text begins with the given prefix.
    EXPECT_EQ(env.ui().alerts().back().informativeText.rfind("Error saving report file:\n", 0), 0u);
    EXPECT_EQ(readWholeFile(blocker), "x");

    // A full disk halfway through the export: the earlier export at that path is still whole.
    const std::string earlier = env.path("earlier.csv").string();
    writeWholeFile(earlier, "earlier export");
    env.ui().queueSavePanel(earlier);
    {
        // full exists only in this block, and the export run inside it must fail while the file
        // already at the path keeps its contents.
        FileSizeLimit full(16);
        EXPECT_EQ(controller->doReport(), ReportViewController::Outcome::Failed);
    }
    EXPECT_EQ(readWholeFile(earlier), "earlier export");
    EXPECT_EQ(env.ui().alerts().back().message, "Export report");
}

TEST_F(ReportViewControllerTest, PdfPathAndFailureMessage) {
    controller->setSelectedRow(rowOf("GraphReport"));
    controller->doReport();
    env.ui().queueSavePanel(env.path("graph").string());
    const auto request = controller->savePdf();
    ASSERT_TRUE(request);
    // The panel path "graph" has no extension, and ".pdf" is appended to it.
    EXPECT_EQ(request->path, env.path("graph.pdf").string());
    EXPECT_EQ(request->settings.orientation, controller->currentReport()->printingOrientation());
    EXPECT_EQ(env.ui().panels().back().allowedExtensions, std::vector<std::string>{"pdf"});

    env.ui().queueSavePanel(std::nullopt);
    EXPECT_FALSE(controller->savePdf());
    const auto alertsBefore = env.ui().alerts().size();
    // A failed PDF write adds one alert whose text names the path.
    controller->pdfWritten("/nowhere/x.pdf", false);
    ASSERT_EQ(env.ui().alerts().size(), alertsBefore + 1);
    EXPECT_NE(env.ui().alerts().back().informativeText.find("/nowhere/x.pdf"), std::string::npos);
}

TEST_F(ReportViewControllerTest, ReloadDataClearsThePageAndUsesTheNewFile) {
    controller->setSelectedRow(rowOf("RecordListReport"));
    controller->doReport();
    int reloads = 0;
    controller->setReloadHandler([&] { ++reloads; });

    // This is a second database with its own reading of 789, which becomes the file the controller
    // sees through its getter.
    auto other = VTDataManager::initWithFile(env.copyOfDefaultDatabase("other.vtd"), false);
    ASSERT_TRUE(other);
    addGlucose(*other, 1'700'000'000, 789);
    dm = other;
    // The notification makes the controller call the reload handler once, show an empty page and
    // drop the current report. The next run then reads only the new file.
    NotificationCenter::instance().post(kReloadDataNotification);
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[1].html.empty());
    EXPECT_EQ(controller->currentReport(), nullptr);

    controller->doReport();
    EXPECT_NE(pages.back().html.find("789"), std::string::npos);
    EXPECT_EQ(pages.back().html.find("123"), std::string::npos);

    // No file open: nothing to reload, and a run says why instead of showing an empty logbook.
    dm.reset();
    NotificationCenter::instance().post(kReloadDataNotification);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(controller->doReport(), ReportViewController::Outcome::Failed);
    EXPECT_EQ(env.ui().alerts().back().informativeText, "To create a report, open a data file first.");
}

} // namespace
} // namespace vantrel::test
