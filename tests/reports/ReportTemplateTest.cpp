// Filling the header, body and footer templates, and what happens when one cannot be used.
#include "ReportTestSupport.h"
#include "reports/VTTestReport.h"

namespace vantrel::test {
namespace {

class ReportTemplateTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        for (const char* name : {"header", "footer", "recordlist", "csvexport"})
            std::filesystem::copy_file(std::filesystem::path(VANTREL_TEST_DATA_DIR) / "report_templates" /
                                           (std::string(name) + ".html"),
                                       env.path("resources/reports") / (std::string(name) + ".html"));
    }
    std::optional<std::string> run(const std::string& name, std::string* error = nullptr) {
        auto report = VTReport::reportNamed(name);
        report->setDataManager(dm);
        return report->runReport(error);
    }
};

TEST_F(ReportTemplateTest, JoinsHeaderBodyAndFooter) {
    const auto g = addGlucose("2026-12-05 08:00:00", 123.4);
    const auto html = run("RecordListReport");
    ASSERT_TRUE(html);
    EXPECT_EQ(*html, "<html><h1>Record Listing</h1>\n" + std::to_string(g->recID()) + ",123;\n</html>\n");
}

TEST_F(ReportTemplateTest, CsvExportIsTheBodyAlone) {
    addGlucose("2026-12-05 08:00:00", 123.4);
    add("Weight", "2026-12-05 09:00:00", 80.25, 0, "kg");
    EXPECT_EQ(run("CSVExportReport"), "Glucose,123\nWeight,80.25\n");
}

TEST_F(ReportTemplateTest, AFileWithoutRecordsStillGivesAPage) {
    EXPECT_EQ(run("RecordListReport"), "<html><h1>Record Listing</h1>\n\n</html>\n");
}

TEST_F(ReportTemplateTest, AMissingOrUnusableTemplateIsAnErrorNamingTheFile) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* why;
    } rows[] = {
        {"missing", [](const auto& p) { std::filesystem::remove(p); }, "is missing"},
        {"a folder", [](const auto& p) { std::filesystem::remove(p), std::filesystem::create_directory(p); },
         "is missing"},
        {"not UTF-8", [](const auto& p) { std::ofstream(p, std::ios::binary) << "caf\xe9 {{ reportName }}"; },
         "is not UTF-8 text"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto footer = env.path("resources/reports/footer.html");
        row.spoil(footer);
        auto report = VTReport::reportNamed("RecordListReport");
        report->setDataManager(dm);
        report->setHtml("old page");
        std::string error;
        EXPECT_FALSE(report->runReport(&error));
        EXPECT_NE(error.find(footer.string()), std::string::npos) << error;
        EXPECT_NE(error.find(row.why), std::string::npos) << error;
        EXPECT_EQ(report->html(), ""); // never half a page
        std::filesystem::remove_all(footer);
        std::ofstream(footer) << "</html>\n";
    }
    // When running as root the permission bits do not stop reading, so unreadable files are not tried here.
}

TEST_F(ReportTemplateTest, TestReportUsesTheSampleTemplate) {
    VTTestReport report;
    EXPECT_EQ(report.reportName(), "Test Report Title");
    EXPECT_EQ(report.reportDescription(), "This is the template for actual reports");
    writeTemplate("sample_template", "{{ prefs.mgdlUnits }}|{{ reportFilter }}|");
    report.setFilterDesc("<p>x</p>");
    EXPECT_EQ(report.runReport(), "<html><h1>Test Report Title</h1>\n1|<p>x</p>|</html>\n");
}

TEST_F(ReportTemplateTest, BaseUrlDoublesSlashesAndEscapesBlanks) {
    FileServices::setInstance(std::make_shared<FileServices>(
        FileServices::Folders{"/d", "/u", "/Applications/My App.app/Contents/Resources", "/t"}));
    EXPECT_EQ(VTReport::baseURL(), "file:///Applications//My%20App.app//Contents//Resources//reports//");
}

} // namespace
} // namespace vantrel::test
