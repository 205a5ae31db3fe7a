// The report view with the real web engine: every report drawn without script errors, PDF output read
// back with pdftotext, printing parameters, the blocked network and the headless PDF command.
#include "gui/reports/ReportsView.h"

#include "GuiTestSupport.h"
#include "gui/filter/FilterView.h"
#include "gui/reports/HeadlessPdf.h"
#include "gui/reports/ReportPage.h"

#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <cstdio>
#include <filesystem>

namespace vantrel::test {
namespace {

// The text of a PDF as pdftotext reads it (empty when it could not).
std::string pdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    const std::string command = "pdftotext -layout '" + pdf + "' '" + txt + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return readFile(txt);
}

// Each test gets a fresh environment, default preferences, an en_US/UTC locale so the expected
// strings match the page text, a seeded data file, and a shown 1200x800 view.
class ReportsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults go into the environment's settings before any data manager or view is made.
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        dm = seededDataFile(env);
        // The view gets a lambda that reads the member dm each time it is called.
        // ReloadDataClearsThePage relies on this: it swaps in another file, and the view picks it
        // up without being rebuilt.
        view = std::make_unique<ReportsView>([this] { return dm; });
        // The view is shown at a fixed size so the web page has room to lay out, and the chart
        // test can expect canvases wider and taller than zero.
        view->resize(1200, 800);
        view->show();
    }
    void TearDown() override {
        // The view is destroyed before the locale is cleared, so nothing it does while tearing
        // down meets a null locale.
        view.reset();
        Locale::setInstance(nullptr);
    }

    // Maps a class name to its row, assuming the list widget rows follow controller().reports() in
    // order. The first test asserts that the counts match. With no match, the test gets a
    // non-fatal failure and row 0, so it carries on with the first report.
    int rowOf(const std::string& className) {
        const auto& list = view->controller().reports();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->className() == className) return static_cast<int>(i);
        ADD_FAILURE() << "no report " << className;
        return 0;
    }
    // Picks the report in the list and presses "Create Report"; true once the page has loaded.
    bool show(int row) {
        view->reportList()->setCurrentRow(row);
        // The spy is made before the click so a pageShown emitted during the click itself is still
        // counted.
        QSignalSpy shown(view.get(), &ReportsView::pageShown);
        QTest::mouseClick(view->runButton(), Qt::LeftButton);
        // A timeout gives false. Otherwise the result is the first signal argument, the load
        // outcome of the page.
        if (!waitFor([&] { return shown.count() > 0; })) return false;
        return shown.takeFirst().at(0).toBool();
    }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> dm;
    std::unique_ptr<ReportsView> view;
};

// Walks the list in order. For every report that shows a page, it checks four things: no console
// errors, the script libraries loaded, the heading equals the report name, and each .chart element
// holds a canvas with a size.
TEST_F(ReportsViewTest, EveryReportDrawsWithoutScriptErrors) {
    const auto& reports = view->controller().reports();
    // rowOf and this loop both use an index into reports() as a list row, which only holds if the
    // counts match.
    ASSERT_EQ(view->reportList()->count(), static_cast<int>(reports.size()));
    int graphs = 0;
    for (std::size_t row = 0; row < reports.size(); ++row) {
        const VTReport& report = *reports[row];
        // Save-only reports are skipped because they never emit the pageShown that show() waits
        // for.
        if (report.saveOnly()) continue;
        SCOPED_TRACE(report.className());
        ASSERT_TRUE(show(static_cast<int>(row)));
        EXPECT_EQ(view->controller().currentReport(), &report);
        EXPECT_TRUE(view->page()->consoleErrors().isEmpty())
            << view->page()->consoleErrors().join("\n").toStdString();
        // The page read its scripts and style sheet through the base address.
        EXPECT_TRUE(
            evaluate(*view->page(), "typeof uPlot === 'function' && typeof VT === 'object'").toBool());
        // The h1 text must equal reportName() exactly; any extra text or spacing fails this check.
        EXPECT_EQ(
            evaluate(*view->page(), "document.querySelector('h1').textContent").toString().toStdString(),
            report.reportName());
        // Every chart holds a drawn canvas (the file has data for each of them).
        const QVariantList charts = evaluate(*view->page(), R"(
            Array.from(document.querySelectorAll('.chart')).map(function (el) {
              var c = el.querySelector('canvas');
              return el.id + ':' + (c && c.width > 0 && c.height > 0 ? 'drawn' : 'missing');
            }))")
                                        .toList();
        // Every chart entry is counted, drawn or not, so graphs counts the charts the pages
        // declared.
        for (const QVariant& chart : charts) {
            EXPECT_TRUE(chart.toString().endsWith(":drawn")) << chart.toString().toStdString();
            ++graphs;
        }
        // Both buttons depend on a page being shown; PrintingTakesOrientationAndMarginsOrSaysWhy
        // checks that the print button is off before any report.
        EXPECT_TRUE(view->printButton()->isEnabled());
        EXPECT_TRUE(view->pdfButton()->isEnabled());
    }
    EXPECT_GE(graphs, 4); // glucose and amounts, blood pressure, weight, the clinic summary's
    // No alert may appear across all the runs above.
    EXPECT_TRUE(env.ui().alerts().empty());
}

// Three saves share one spy: a good path, a folder that does not exist, and a timeout. The second
// argument of pdfFinished is the success flag.
TEST_F(ReportsViewTest, SaveAsPdfHoldsTitleAndNumbers) {
    ASSERT_TRUE(show(rowOf("RecordListReport")));
    const std::string pdf = env.path("records.pdf").string();
    // queueSavePanel supplies the path the next save panel returns, so no dialog opens. panels()
    // records each panel asked for, and the size check proves that one click asked for exactly
    // one.
    env.ui().queueSavePanel(pdf);
    QSignalSpy finished(view.get(), &ReportsView::pdfFinished);
    QTest::mouseClick(view->pdfButton(), Qt::LeftButton);
    ASSERT_EQ(env.ui().panels().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    // takeFirst removes this emission, so each later wait on count() > 0 sees only the next save's
    // signal.
    EXPECT_TRUE(finished.takeFirst().at(1).toBool());
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find(view->controller().currentReport()->reportName()), std::string::npos) << text;
    // 123 is a glucose value in the seeded file; the filter test shows it vanishing when Glucose
    // is deselected.
    EXPECT_NE(text.find("123"), std::string::npos) << text;

    // A folder that cannot take the file: the user is told.
    env.ui().queueSavePanel(env.path("missing-folder/x.pdf").string());
    QTest::mouseClick(view->pdfButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    EXPECT_FALSE(finished.takeFirst().at(1).toBool());
    ASSERT_FALSE(env.ui().alerts().empty());
    // The alert's message is the title "Save as PDF"; details such as the file name go into
    // informativeText, as the timeout case checks.
    EXPECT_EQ(env.ui().alerts().back().message, "Save as PDF");

    // An engine that does not answer in time: the user is told instead of waiting forever.
    view->setPdfTimeout(1);
    env.ui().queueSavePanel(env.path("slow.pdf").string());
    QTest::mouseClick(view->pdfButton(), Qt::LeftButton);
    // The button stays off while a PDF is pending, so a second click cannot start another one. It
    // comes back once pdfFinished has fired.
    EXPECT_FALSE(view->pdfButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    EXPECT_FALSE(finished.takeFirst().at(1).toBool());
    EXPECT_NE(env.ui().alerts().back().informativeText.find("slow.pdf"), std::string::npos);
    EXPECT_TRUE(view->pdfButton()->isEnabled());
}

// The pages of a PDF as pdfinfo counts them (0 when it could not).
int pdfPages(const std::string& pdf) {
    // pdfinfo output is redirected to "<pdf>.info". atoi reads from just past the six characters
    // of "Pages:", skipping spaces, so "Pages:          3" gives 3. A failed run or a missing
    // "Pages:" line gives 0, which fails the >= 1 check.
    const std::string info = pdf + ".info";
    if (std::system(("pdfinfo '" + pdf + "' > '" + info + "' 2>/dev/null").c_str()) != 0) return 0;
    const std::string text = readFile(info);
    const auto at = text.find("Pages:");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 6);
}

// A few days of records fit on a few pages in every report (the logbook's timeline once laid out tens
// of thousands of empty pages).
TEST_F(ReportsViewTest, EveryReportPrintsOnAFewPages) {
    // Iterates VTReport::availableReports() rather than the list, and finds each report's row by
    // class name.
    for (const auto& report : VTReport::availableReports()) {
        if (report->saveOnly()) continue;
        SCOPED_TRACE(report->reportName());
        ASSERT_TRUE(show(rowOf(report->className())));
        // Each report gets its own file, named after its class, so no run overwrites another's PDF
        // before it is counted.
        const std::string pdf = env.path(report->className() + ".pdf").string();
        env.ui().queueSavePanel(pdf);
        QSignalSpy finished(view.get(), &ReportsView::pdfFinished);
        QTest::mouseClick(view->pdfButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
        EXPECT_TRUE(finished.takeFirst().at(1).toBool());
        const int pages = pdfPages(pdf);
        EXPECT_GE(pages, 1);
        // The seeded file holds only a few days, so more than 5 pages means the layout ran away.
        EXPECT_LE(pages, 5);
    }
}

TEST_F(ReportsViewTest, PrintingTakesOrientationAndMarginsOrSaysWhy) {
    // The printer check and dialog runner are replaced, so no real printer or dialog is involved.
    // The runner records the page layout and returns false, so printing stops at the dialog.
    view->setPrinterCheck([] { return true; });
    struct Seen {
        QPageLayout::Orientation orientation;
        QMarginsF margins;
    };
    std::vector<Seen> seen;
    view->setPrintDialogRunner([&](QPrinter& printer, QWidget*) {
        const QPageLayout layout = printer.pageLayout();
        seen.push_back({layout.orientation(), layout.margins(QPageLayout::Point)});
        return false; // cancelled in the dialog
    });
    // Before any report is shown, the button is off. Calling printReport() directly still reaches
    // the check and raises one alert instead of printing.
    EXPECT_FALSE(view->printButton()->isEnabled());
    view->printReport();
    ASSERT_EQ(env.ui().alerts().size(), 1u);
    EXPECT_EQ(env.ui().alerts()[0].informativeText, "To print, create a report in the 'Reports' area.");

    // The orientation comes from the report shown at the time of the click.
    ASSERT_TRUE(show(rowOf("MealListReport"))); // landscape
    QTest::mouseClick(view->printButton(), Qt::LeftButton);
    ASSERT_TRUE(show(rowOf("LogbookReport"))); // portrait
    QTest::mouseClick(view->printButton(), Qt::LeftButton);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].orientation, QPageLayout::Landscape);
    EXPECT_EQ(seen[1].orientation, QPageLayout::Portrait);
    // The margins are read in points: 50 on every side for both reports.
    for (const auto& s : seen)
        EXPECT_EQ(s.margins, QMarginsF(50, 50, 50, 50));

    // With no printer, the dialog runner is never called (seen stays at 2) and the alert says why.
    view->setPrinterCheck([] { return false; });
    QTest::mouseClick(view->printButton(), Qt::LeftButton);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NE(env.ui().alerts().back().informativeText.find("No printer"), std::string::npos);
}

// Selecting the CSV report relabels the run button. Clicking it writes the file before the click
// returns, since readFile follows with no wait. The logbook stays the current report.
TEST_F(ReportsViewTest, CsvExportGoesToAFileNotThePage) {
    ASSERT_TRUE(show(rowOf("LogbookReport")));
    const VTReport* shown = view->controller().currentReport();
    const std::string csv = env.path("export.csv").string();
    // The save path is queued before the click that will ask for it.
    env.ui().queueSavePanel(csv);
    view->reportList()->setCurrentRow(rowOf("CSVExportReport"));
    EXPECT_EQ(view->runButton()->text(), "Export...");
    QTest::mouseClick(view->runButton(), Qt::LeftButton);
    EXPECT_NE(readFile(csv).find("123"), std::string::npos);
    EXPECT_EQ(view->controller().currentReport(), shown);
}

// The table checks the static rule directly: file and data URLs pass, while http, https, ws and
// ftp are refused, even for a loopback host. The page check afterwards shows the rule applied
// inside the live engine.
TEST_F(ReportsViewTest, OnlyLocalFilesAreFetched) {
    struct Row {
        const char* url;
        bool allowed;
    };
    const Row rows[] = {
        {"file:///usr/share/vantrel/reports/report.css", true},
        {"data:text/plain,hi", true},
        {"http://127.0.0.1:8080/x.png", false},
        {"https://example.invalid/x.js", false},
        {"ws://127.0.0.1/", false},
        {"ftp://127.0.0.1/x", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LocalFilesOnlyInterceptor::allowed(QUrl(row.url)), row.allowed) << row.url;

    // A page that asks for a loopback address gets nothing: the image never loads.
    ASSERT_TRUE(show(rowOf("LogbookReport")));
    // The script only sets up the probe; the image's onload or onerror changes window.probe later.
    evaluate(*view->page(), "window.probe = 'waiting'; var i = new Image();"
                            "i.onload = function () { window.probe = 'loaded'; };"
                            "i.onerror = function () { window.probe = 'blocked'; };"
                            "i.src = 'http://127.0.0.1:9/x.png';");
    // Waits for either outcome, then requires the error one; a successful load would leave
    // "loaded".
    ASSERT_TRUE(waitFor([&] { return evaluate(*view->page(), "window.probe").toString() != "waiting"; }));
    EXPECT_EQ(evaluate(*view->page(), "window.probe").toString(), "blocked");
}

TEST_F(ReportsViewTest, PagesAboveTwoMegabytesStillShowWithTheirScripts) {
    // Years of logbook exceed what an in-memory load takes; the page must not come up blank.
    std::string html = "<!DOCTYPE html><html><head><script src=\"report.js\"></script></head><body>";
    // Paragraphs are appended until the page reaches at least 2,500,000 characters, which is more
    // than two megabytes (2,097,152 bytes).
    while (html.size() < 2'500'000)
        html += "<p>Glucose 123 mg/dL, noted at breakfast with a long note about the day.</p>\n";
    html += "<p id=\"last\">end of page</p></body></html>";
    // The spy is attached before showReport so a quick loadFinished is not missed.
    QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
    // The page uses the same base address the reports use, so the relative "report.js" has
    // something to resolve against.
    view->page()->showReport(QString::fromStdString(html), reportBaseUrl(VTReport::baseURL()));
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }));
    EXPECT_TRUE(loaded.takeFirst().at(0).toBool());
    // Finding the last paragraph proves the page's end was not cut off.
    EXPECT_EQ(evaluate(*view->page(), "document.getElementById('last').textContent").toString(),
              "end of page");
    EXPECT_TRUE(evaluate(*view->page(), "typeof VT === 'object'").toBool()); // relative links still resolve
}

// The filter widget is found inside the view's filter slot, and its controller's condition must
// reach the next report run. Deselecting Glucose removes the 123 values from the record listing.
TEST_F(ReportsViewTest, ReportsTakeTheFilterWidgetsCondition) {
    auto* filter = view->filterSlot()->findChild<FilterView*>();
    ASSERT_TRUE(filter);
    ASSERT_TRUE(show(rowOf("RecordListReport")));
    const QString hasGlucose = "document.body.innerText.indexOf('123') >= 0";
    EXPECT_TRUE(evaluate(*view->page(), hasGlucose).toBool());
    for (const auto& row : filter->controller().recordTypes())
        if (row->typeString() == "Glucose") row->deselect();
    // After the rows are changed, the controller is told, and the report is run again so the page
    // is drawn under the new condition.
    filter->controller().handleCheckboxChange();
    ASSERT_TRUE(show(rowOf("RecordListReport")));
    EXPECT_FALSE(evaluate(*view->page(), hasGlucose).toBool());
}

// A reload notification must drop the current report at once, turn printing off and, soon after,
// empty the page.
TEST_F(ReportsViewTest, ReloadDataClearsThePage) {
    ASSERT_TRUE(show(rowOf("LogbookReport")));
    // Reassigning dm is enough: the view's lambda returns the new manager when the reload asks for
    // it.
    dm = seededDataFile(env, "other.vtd");
    NotificationCenter::instance().post(kReloadDataNotification);
    EXPECT_EQ(view->controller().currentReport(), nullptr);
    EXPECT_FALSE(view->printButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] {
        // document.body can be null while the page is replaced, so '' stands for that case.
        return evaluate(*view->page(), "document.body ? document.body.innerText : ''").toString().isEmpty();
    }));
}

// runHeadlessPdf takes command-line style arguments and returns an exit code. The data manager is
// released first so the command opens the same file on its own.
TEST(HeadlessPdfTest, WritesTheReportAndRefusesBadRequests) {
    TestEnvironment env;
    VTDataManager::setDefaultPrefs(env.settings());
    Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
    auto dm = seededDataFile(env);
    const std::string file = env.path("data.vtd").string();
    dm.reset();
    // "--to" takes a yyyy-MM-dd date; today's date keeps every seeded record in range.
    const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    const std::string pdf = env.path("out.pdf").string();

    // The report is named by its display name here, while the table below uses class names.
    // "missing file" reaching code 1 rather than 64 shows that a class name is accepted too.
    ASSERT_EQ(runHeadlessPdf({"--report", "Record Listing", "--to", QString::fromStdString(today), "--pdf",
                              QString::fromStdString(pdf), QString::fromStdString(file)}),
              0);
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Record Listing"), std::string::npos) << text;
    EXPECT_NE(text.find("123"), std::string::npos) << text;

    const std::string notData = env.path("notes.txt").string();
    // The text is long enough to be read as a header, so the refusal comes from its content rather
    // than its length.
    writeFile(notData, "just some text, long enough to be read as a header by anyone who tries to");
    struct Row {
        const char* name;
        QStringList args;
        int code;
    };
    const QString f = QString::fromStdString(file);
    const QString out = QString::fromStdString(env.path("bad.pdf").string());
    // The codes fall into three groups: 64 for bad arguments (no file, no pdf, unknown report, CSV
    // export or bad date), 1 for a file that cannot be opened or written, and 2 for a file that is
    // not a data file.
    const Row rows[] = {
        {"no file", {"--report", "RecordListReport", "--pdf", out}, 64},
        {"no pdf", {"--report", "RecordListReport", f}, 64},
        {"unknown report", {"--report", "NoSuchReport", "--pdf", out, f}, 64},
        {"CSV export", {"--report", "CSVExportReport", "--pdf", out, f}, 64},
        {"bad date", {"--report", "RecordListReport", "--from", "yesterday-ish", "--pdf", out, f}, 64},
        {"missing file", {"--report", "RecordListReport", "--pdf", out, f + ".missing"}, 1},
        {"not a data file",
         {"--report", "RecordListReport", "--pdf", out, QString::fromStdString(notData)},
         2},
        {"unwritable pdf",
         {"--report", "RecordListReport", "--pdf",
          QString::fromStdString(env.path("no/such/dir.pdf").string()), f},
         1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(runHeadlessPdf(row.args), row.code) << row.name;
    // No refused run may leave bad.pdf behind.
    EXPECT_FALSE(std::filesystem::exists(out.toStdString()));
    // There is no fixture here, so the locale is cleared by hand.
    Locale::setInstance(nullptr);
}

} // namespace
} // namespace vantrel::test
