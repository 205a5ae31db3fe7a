// vantrel-cli report: the report list, names, the record filter's options, pages and variables.
#include "CliRunner.h"
#include "sql/JulianDay.h"
#include "sql/SqlConnection.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Berlin is one hour ahead of UTC in December; English numbers and dates.
const std::string kEnv = "TZ=Europe/Berlin LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8";

// Fixture for the report command. Each test gets its own copy of the default database holding four
// records, and its own report templates under res/reports. The CLI runs with Berlin time and an
// English locale, so dates, times and numbers print exactly as the expectations spell them.
class CliReportCommand : public ::testing::Test {
protected:
    // The rows go in before the templates are written, and every insert is asserted, so a test
    // never runs on a half-filled file. All rows share one note full of HTML special characters,
    // so a test can check that the note comes through unescaped.
    void SetUp() override {
        file = env.copyOfDefaultDatabase("log.vtd");
        SqlConnection db(file);
        ASSERT_TRUE(db.open());
        // (id, type, UTC seconds, value, label, category)
        const struct {
            int id;
            const char* type;
            double utc;
            double value;
            const char* label;
            int cat;
        } rows[] = {
            {-1, "Glucose", 1764918000, 100, "mg/dL", 1},    // 2025-12-05 08:00 Berlin, Breakfast
            {-2, "Glucose", 1764961140, 210, "mg/dL", 5},    // 2025-12-05 19:59 Berlin, Bedtime
            {-3, "Glucose", 1765004400, 150, "mg/dL", 1},    // 2025-12-06 08:00 Berlin, Breakfast
            {-4, "Medication", 1764918600, 6, "Insulin", 1}, // 2025-12-05 08:10
        };
        // The time is bound as a Date built from the UTC seconds. Local Berlin times only appear
        // when the CLI reads or prints them.
        for (const auto& r : rows)
            ASSERT_TRUE(
                db.executeUpdate("INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, "
                                 "Type, ValueField) VALUES (?, 'a <b> & \"c\"', ?, ?, 0, ?, ?, ?)",
                                 r.id, r.cat, r.label, Date{r.utc}, r.type, r.value));
        // run() passes res as VANTREL_RESOURCE_DIR, so the pages below come from these small
        // templates, and each test can predict the whole output.
        fs::create_directories(env.path("res/reports"));
        writeTemplate("header", "<h1>{{ reportName }}</h1>\n");
        writeTemplate("footer", "<p>end</p>\n");
        // The values come out joined by ';' in record order. For the four rows that gives
        // "100;6;210;150;".
        writeTemplate("recordlist", "{% for r in records %}{{ r.valueString }};{% /for %}\n");
        // One "type,value" line per record, with no header or footer inside the template.
        writeTemplate("csvexport",
                      "{% for r in records %}{{ r.typeString }},{{ r.valueString }}\n{% /for %}");
    }
    // Writes res/reports/<name>.html and replaces any earlier file of that name. The unnamed
    // stream is flushed and closed at the end of the statement, before the CLI can read the file.
    void writeTemplate(const std::string& name, const std::string& text) {
        std::ofstream(env.path("res/reports") / (name + ".html")) << text;
    }
    // The arguments go to the CLI. The environment is kEnv plus the quoted resource folder, so a
    // path with spaces stays one value.
    CliResult run(std::vector<std::string> args) const {
        return cli.run(args, kEnv + " VANTREL_RESOURCE_DIR=" + CliRunner::quote(env.path("res").string()));
    }
    // Runs the command and parses standard output as JSON only when the exit code is 0. Otherwise
    // it records a non-fatal failure showing standard error and returns an empty json instead of
    // parsing an error message.
    json variables(std::vector<std::string> args) const {
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.exitCode == 0 ? json::parse(r.out) : json();
    }

    TestEnvironment env;
    CliRunner cli{env};
    std::string file;
};

// --list prints one "ClassName<TAB>Display name" line per report, 19 in all. Checking the first,
// the fourth and the last line pins the order as well as the count.
TEST_F(CliReportCommand, ListsTheReportsInOrder) {
    const auto r = run({"report", "--list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> all;
    // getline drops the final newline, so the line count equals the number of reports.
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all.front(), "RecentGlucAvgReport\tRecent Glucose Averages");
    EXPECT_EQ(all[3], "RecordListReport\tRecord Listing");
    EXPECT_EQ(all.back(), "ClinicSummaryReport\tClinic Summary");
}

// Each row is one bad invocation with its exit code and a piece of standard error. Every row must
// leave standard output empty. Report names must match exactly: a display name in other case
// fails, and so does the type "glucose". An unknown category exits with 1, not 64. For an unknown
// report, the expected text is a line of the report list.
TEST_F(CliReportCommand, BadNamesTypesAndCategories) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } rows[] = {
        {"unknown report", {"report", file, "Nonsense"}, 64, "LogbookReport\tLogbook by Time"},
        {"name in other case", {"report", file, "record listing"}, 64, "no report named"},
        {"unknown category", {"report", file, "RecordListReport", "--category", "Brunch"}, 1, "Brunch"},
        {"unknown type", {"report", file, "RecordListReport", "--type", "glucose"}, 64, "glucose"},
        {"no name", {"report", file}, 64, "NAME"},
        {"preset and dates",
         {"report", file, "RecordListReport", "--preset", "2", "--from", "2025-12-01"},
         64,
         ""},
        {"end before start",
         {"report", file, "RecordListReport", "--from", "2025-12-06", "--to", "2025-12-05"},
         64,
         "--to"},
        {"not a data file",
         {"report", env.path("res/reports/header.html").string(), "RecordListReport"},
         2,
         ""},
    };
    // SCOPED_TRACE adds the row name to every failure inside the loop.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = run(row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
        EXPECT_TRUE(contains(r.err, row.message)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A report can be named by its display name. With no filter options, every part of reportFilter
// reads "All" and all four records are included.
TEST_F(CliReportCommand, VariablesWithoutOptionsCoverEverything) {
    const json vars = variables({"report", file, "Record Listing", "--variables-json"});
    EXPECT_EQ(vars["reportName"], "Record Listing");
    EXPECT_EQ(vars["reportFilter"], "<p>Record types: All</p><p>Dates: All</p><p>Categories: All</p>");
    EXPECT_EQ(vars["records"].size(), 4u);
    EXPECT_FALSE(vars.contains("prefs"));
    EXPECT_EQ(vars["records"][0]["note"], "a <b> & \"c\"");
}

TEST_F(CliReportCommand, OptionsMakeTheFiltersChoice) {
    json vars = variables({"report", file, "RecordListReport", "--variables-json", "--type", "Glucose",
                           "--category", "Breakfast", "--from", "2025-12-05", "--to", "2025-12-05"});
    // The en_US locale prints dates as m/d/yy. Only record -1 passes: it is the one Glucose record
    // on Dec 5 in Breakfast. Record -2 is Bedtime, -3 falls on Dec 6, and -4 is Medication.
    EXPECT_EQ(vars["reportFilter"],
              "<p>Record types: Glucose</p><p>Dates: 12/5/25 - 12/5/25</p><p>Categories: Breakfast</p>");
    ASSERT_EQ(vars["records"].size(), 1u);
    EXPECT_EQ(vars["records"][0]["recID"], -1);

    // Local times; the end is exclusive.
    vars = variables({"report", file, "RecordListReport", "--variables-json", "--from", "2025-12-05 08:00",
                      "--to", "2025-12-05 19:59"});
    // The times are read as Berlin time. Records -1 (08:00) and -4 (08:10) fall inside, while -2
    // at exactly 19:59 is left out because the end is exclusive.
    EXPECT_EQ(vars["records"].size(), 2u); // 08:00 and 08:10, not 19:59

    vars = variables({"report", file, "AvgGlucByCatReport", "--variables-json", "--type", "Glucose", "--type",
                      "Medication", "--category", "Bedtime", "--category", "Breakfast"});
    // The categories are listed as Breakfast, Bedtime, although Bedtime was given first, so the
    // order does not follow the command line.
    EXPECT_EQ(
        vars["reportFilter"],
        "<p>Record types: Glucose, Medication</p><p>Dates: All</p><p>Categories: Breakfast, Bedtime</p>");
    EXPECT_EQ(vars["records"].size(), 2u);

    // Clinic Summary counts only the three Glucose rows, which fall on two local days (Dec 5 and
    // Dec 6). Their mean is (100 + 210 + 150) / 3 = 460 / 3.
    vars = variables({"report", file, "Clinic Summary", "--variables-json"});
    EXPECT_EQ(vars["count"], 3);
    EXPECT_EQ(vars["days"], 2);
    EXPECT_NEAR(vars["mean"].get<double>(), 460.0 / 3, 1e-9);
}

TEST_F(CliReportCommand, WritesPagesToStandardOutputOrAFile) {
    auto r = run({"report", file, "RecordListReport"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A page is header, then recordlist, then footer. Records come in time order: 100 at 08:00, 6
    // at 08:10, 210 at 19:59, then 150 on the next day.
    EXPECT_EQ(r.out, "<h1>Record Listing</h1>\n100;6;210;150;\n<p>end</p>\n");

    const std::string out = env.path("out.csv").string();
    // With -o the page goes to the file and nothing goes to standard output. --type Medication
    // leaves only record -4.
    r = run({"report", file, "CSVExportReport", "-o", out, "--type", "Medication"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Medication,6\n");

    // No records: still the whole page.
    r = run({"report", file, "RecordListReport", "--type", "Weight"});
    // No record is a Weight, so the recordlist template prints only its newline, and the header
    // and footer still appear.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "<h1>Record Listing</h1>\n\n<p>end</p>\n");
}

// Without the footer template the command exits with 1, and the message names the missing file's
// full path. The earlier contents of the -o file must survive, so no page is written in part.
TEST_F(CliReportCommand, AMissingTemplateIsAnErrorNamingTheFile) {
    fs::remove(env.path("res/reports/footer.html"));
    const std::string out = env.path("page.html").string();
    std::ofstream(out) << "the page from before";
    const auto r = run({"report", file, "RecordListReport", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, env.path("res/reports/footer.html").string())) << r.err;
    std::ifstream in(out);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "the page from before");
}

} // namespace
