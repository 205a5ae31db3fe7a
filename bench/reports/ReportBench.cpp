// "Logbook by Time" and "Record Listing" end to end (load the records, prepare the variables, fill the
// templates) over the store benchmark's 100,000-record file, against a Python reference that reads the
// same rows with sqlite3 and renders the same page with Jinja2 (/usr/bin/python3), in the same run.
// Prints both best times, the ratio and whether the pages are identical, then how our time divides
// between loading, preparing and rendering.
//
//   bench_reports [RECORDS [RUNS]]
#include "BenchLogbook.h"
#include "BenchSupport.h"
#include "platform/FileServices.h"
#include "platform/Locale.h"
#include "platform/MemorySettings.h"
#include "reports/LogbookReport.h"
#include "reports/RecordListReport.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unistd.h>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// Holds the report templates and the Python reference script, and is also passed to that script on
// its command line as its template folder.
const fs::path kBenchDir = VANTREL_REPORT_BENCH_DIR;

// Reads the file as raw bytes so the page comparison below is exact to the byte. A missing file
// gives an empty string, which differs from any non-empty page.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Steady-clock seconds since `since`. Several readings against the same t0 are subtracted to get
// the length of each phase.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Builds the report `runs` times on one data manager and keeps the phase times of the fastest
// build. It then runs the Python reference once with the same run count and prints both. `body`
// names the template for the script, "logbook" or "recordlist".
void compare(const std::string& data, const fs::path& work, VTReport& report, const char* body, int runs) {
    auto dm = VTDataManager::initWithFile(data, false);
    report.setDataManager(dm);
    report.setFilterDesc("<p>Record types: All</p><p>Dates: All</p><p>Categories: All</p>");
    // best starts huge so the first run always replaces it. load, prep and render are only written
    // together with best, so the breakdown always belongs to the fastest run.
    double best = 1e30, load = 0, prep = 0, render = 0;
    std::string page;
    for (int i = 0; i < runs; ++i) {
        dm->refresh(); // no category cache carried over from the last run
        const auto t0 = std::chrono::steady_clock::now();
        report.loadRecords();
        const double tLoad = seconds(t0);
        report.prepVariables();
        // Both readings are taken from t0. For example, 0.40 s after loading and 0.55 s after
        // preparing give a tPrep of 0.15 s.
        const double tPrep = seconds(t0) - tLoad;
        std::string error;
        // A template error prints the engine's message and ends the whole program with status 1.
        if (!report.processTemplate(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        const double total = seconds(t0);
        // The comma operator keeps all four assignments under the one if. render is the remainder:
        // a total of 0.80 s with 0.40 s load and 0.15 s prep gives 0.25 s.
        if (total < best) best = total, load = tLoad, prep = tPrep, render = total - tLoad - tPrep;
        // The page kept is the last run's, not the fastest one's. Its size is printed and it is
        // compared with the reference page.
        page = report.html();
    }

    // The script's arguments, in order: data file, template name, template folder, output path for
    // its page, run count.
    const std::string command = "/usr/bin/python3 " + (kBenchDir / "report_jinja2.py").string() + " " + data +
                                " " + body + " " + kBenchDir.string() + " " +
                                (work / "jinja2.html").string() + " " + std::to_string(runs);
    double jinja = 0;
    // The reference reports its best time in seconds as the first number on its output. If it
    // cannot start or prints nothing readable, jinja stays 0 and the "could not be run" branch
    // below is taken.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &jinja) != 1) jinja = 0;
        ::pclose(pipe);
    }
    std::printf("%s, best of %d runs:\n", report.reportName().c_str(), runs);
    std::printf("  vantrel                 %8.1f ms  (%zu bytes)\n", best * 1e3, page.size());
    std::printf("    loading records       %8.1f ms\n", load * 1e3);
    std::printf("    preparing variables   %8.1f ms\n", prep * 1e3);
    std::printf("    filling templates     %8.1f ms\n", render * 1e3);
    if (jinja > 0) {
        std::printf("  Python sqlite3 + Jinja2 %8.1f ms\n", jinja * 1e3);
        std::printf("  ratio ours / Python     %8.2f\n", best / jinja);
        std::printf("  pages identical         %s\n", readFile(work / "jinja2.html") == page ? "yes" : "NO");
    } else {
        std::printf("  the Python reference could not be run (is python3-jinja2 installed?)\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // Optional positional arguments: the record count (default 100,000), then the timed runs per
    // report (default 3).
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path work = fs::temp_directory_path() / ("vantrel-report-bench-" + std::to_string(::getpid()));
    // The folder name carries the pid, so concurrent runs don't share files. It is emptied first,
    // so copy_file below never finds an existing target.
    fs::remove_all(work);
    fs::create_directories(work / "resources" / "reports");
    for (const char* name : {"header", "footer", "logbook", "recordlist"})
        fs::copy_file(kBenchDir / (std::string(name) + ".html"),
                      work / "resources" / "reports" / (std::string(name) + ".html"));
    // The resources folder here is the work copy of the templates, not the build resources, so the
    // reports load these four files.
    FileServices::setInstance(std::make_shared<FileServices>(
        FileServices::Folders{work / "docs", work / "userdata", work / "resources", work}));
    Settings::setInstance(std::make_shared<MemorySettings>());
    VTDataManager::setDefaultPrefs();
    Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
    // ICU's default locale and zone are pinned as well as our Locale, so dates in the page don't
    // depend on the machine's settings.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));

    // The store benchmark's file: the same generator and seed.
    const std::string data = (work / "bench.vtd").string();
    fs::copy_file(fs::path(VANTREL_BUILD_RESOURCE_DIR) / "default.vtd", data);
    {
        // The seed and start are the same as in RecordsBench, so for the same RECORDS count the
        // records are the same.
        std::mt19937 rng(42);
        auto dm = VTDataManager::initWithFile(data, false);
        bench::saveAll(*dm, bench::makeRecords(total, Date{1262304000.0}, rng));
        // The inner scope closes this data manager before compare opens its own on the file.
        std::printf("data file: %d records\n", dm->db().intForQuery("SELECT COUNT(*) FROM RecData"));
    }
    LogbookReport logbook;
    compare(data, work, logbook, "logbook", runs);
    RecordListReport list;
    compare(data, work, list, "recordlist", runs);
    // Removes the work folder, including the data file and the reference page.
    fs::remove_all(work);
    return 0;
}
