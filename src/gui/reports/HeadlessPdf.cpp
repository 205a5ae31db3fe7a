/*
 * Turns a command line into one report written as a PDF, with no window shown. runHeadlessPdf
 * parses the arguments, finds the report, opens the data file and builds the date filter with a
 * FilterViewController. It then runs the report to HTML and hands that to writePdf, which loads it
 * in a ReportPage and prints it while a local event loop waits. Each failure along the way is
 * thrown as a Failure carrying a message and an exit code, caught once at the top, printed to
 * stderr and returned.
 */
#include "HeadlessPdf.h"

#include "ReportPage.h"
#include "ReportsView.h"
#include "app/FilterViewController.h"
#include "app/ReportViewController.h"
#include "platform/Locale.h"
#include "platform/NamedFailure.h"
#include "reports/VTReport.h"
#include "store/VTDataManager.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QWebEngineProfile>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitNotADataFile = 2;
constexpr int kExitUsage = 64;
constexpr int kExitInUse = 75;
constexpr int kPageTimeoutMs = 60'000;

const char* const kUsage =
    "usage: vantrel --report NAME [--from DATE] [--to DATE] --pdf OUT.pdf FILE\n"
    "NAME is a report's name or class name (vantrel-cli report --list); DATE is YYYY-MM-DD or\n"
    "\"YYYY-MM-DD HH:MM\"; a bare --to date includes that whole day.\n";

// A message and the exit code to end with; thrown from any step and caught only in runHeadlessPdf.
struct Failure {
    std::string message;
    int code;
};

struct Options {
    std::string report, pdf, file;
    std::optional<std::string> from, to;
};

// Walks the arguments once: an option takes the next argument as its value, and a bare argument is
// the data file. For "--report X --pdf out.pdf data.db", report is X, pdf is out.pdf and file is
// data.db. A second bare argument, or a trailing --pdf with no value, is a usage error.
Options parse(const QStringList& args) {
    Options o;
    auto value = [&](qsizetype& i, const QString& name) -> std::string {
        if (i + 1 >= args.size()) throw Failure{name.toStdString() + " needs a value", kExitUsage};
        // Advances i past the value, so the loop's own ++i moves on to the argument after it.
        return args[++i].toStdString();
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--report")
            o.report = value(i, a);
        else if (a == "--pdf")
            o.pdf = value(i, a);
        else if (a == "--from")
            o.from = value(i, a);
        else if (a == "--to")
            o.to = value(i, a);
        else if (a.startsWith("-"))
            throw Failure{"unknown option " + a.toStdString(), kExitUsage};
        else if (o.file.empty())
            o.file = a.toStdString();
        else
            throw Failure{"only one data file can be given", kExitUsage};
    }
    // --from and --to may be left out; the filter then keeps the range viewDidLoad gave it.
    if (o.report.empty() || o.pdf.empty() || o.file.empty())
        throw Failure{"--report, --pdf and FILE are all needed", kExitUsage};
    return o;
}

Date filterDate(const std::string& text, const char* what, bool isEnd) {
    const Locale& locale = Locale::instance();
    // A date alone is tried first. As an end date it becomes that day's last second: 86399 is one
    // second short of a whole day, so a bare --to day ends at its 23:59:59.
    if (auto day = locale.parsePattern(text, "yyyy-MM-dd")) return isEnd ? day->addingSeconds(86399) : *day;
    // The pattern with seconds is tried before the one without; the first that parses wins. `what`
    // names the option in the message.
    for (const char* pattern : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"})
        if (auto time = locale.parsePattern(text, pattern)) return *time;
    throw Failure{std::string(what) + " must be YYYY-MM-DD or \"YYYY-MM-DD HH:MM\", not \"" + text + "\"",
                  kExitUsage};
}

std::shared_ptr<VTDataManager> openFile(const std::string& path) {
    std::error_code ec;
    // Opening a missing path would create an empty database there.
    if (!std::filesystem::is_regular_file(path, ec)) throw Failure{"no such file: " + path, kExitFailure};
    std::shared_ptr<VTDataManager> dm;
    try {
        // A NamedFailure raised while opening becomes an ordinary failure that carries its name
        // and reason.
        dm = VTDataManager::initWithFile(path, false);
    } catch (const NamedFailure& f) {
        throw Failure{f.name + ": " + f.reason, kExitFailure};
    }
    if (!dm) throw Failure{"File error: Unable to open data file " + path, kExitFailure};
    // Checked in this order: a file in use ends with 75 before any format error could end with 2.
    if (const auto& problem = dm->fileProblem();
        problem && problem->kind == VTDataManager::FileProblem::Kind::InUse)
        throw Failure{problem->message, kExitInUse};
    if (auto err = dm->getFileFormatErrors()) throw Failure{"File error: " + *err, kExitNotADataFile};
    return dm;
}

// Loads the page and prints it; true when the PDF was written.
bool writePdf(const std::string& html, const std::string& baseURL, const std::string& out,
              const ReportViewController::PrintSettings& settings, std::string& why) {
    // The profile is made without a parent and deleted by hand after the inner block has destroyed
    // the page, because a profile must outlive its pages.
    QWebEngineProfile* profile = ReportPage::makeProfile(nullptr);
    bool written = false;
    {
        ReportPage page(profile, nullptr);
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        // One single-shot timer guards both waits. A timeout sets why and exits the loop with 1,
        // leaving loaded or written false.
        QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
            why = "the page did not finish in time";
            loop.exit(1);
        });
        bool loaded = false;
        // Whether the load succeeded decides whether printing is tried at all.
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
            loaded = ok;
            if (!ok) why = "the report page did not load";
            loop.exit(0);
        });
        timeout.start(kPageTimeoutMs);
        page.showReport(QString::fromStdString(html), reportBaseUrl(baseURL));
        // Blocks here, still delivering events, until the load finishes or the timer fires.
        loop.exec();
        if (loaded) {
            QObject::connect(&page, &QWebEnginePage::pdfPrintingFinished, &loop,
                             [&](const QString&, bool ok) {
                                 written = ok;
                                 if (!ok) why = "the PDF could not be written to " + out;
                                 loop.exit(0);
                             });
            // Restarted so that the print gets its own full 60 seconds.
            timeout.start(kPageTimeoutMs);
            // The output path is made absolute against the current directory before the engine
            // gets it.
            page.printToPdf(QFileInfo(QString::fromStdString(out)).absoluteFilePath(),
                            reportPageLayout(settings));
            loop.exec();
        }
    }
    delete profile;
    return written;
}

} // namespace

bool wantsHeadlessPdf(const QStringList& args) {
    // Either flag alone is enough; parse then reports whatever else is missing.
    return args.contains("--pdf") || args.contains("--report");
}

int runHeadlessPdf(const QStringList& args) {
    try {
        const Options o = parse(args);
        // The report is checked before the file is opened, so a bad name or a CSV-only report
        // fails without touching the file.
        auto report = VTReport::reportNamed(o.report);
        if (!report) throw Failure{"no report named \"" + o.report + "\"", kExitUsage};
        if (report->saveOnly() || !report->allowsPDF())
            throw Failure{"\"" + report->reportName() + "\" is a CSV export and has no PDF form", kExitUsage};
        VTDataManager::setDefaultPrefs();
        auto dm = openFile(o.file);

        FilterViewController filter([dm] { return dm; });
        // The filter is loaded first, and the command line's dates then replace its bounds; setSQL
        // builds the condition only after both are set.
        filter.viewDidLoad();
        if (o.from) filter.setMinDate(filterDate(*o.from, "--from", false));
        if (o.to) filter.setMaxDate(filterDate(*o.to, "--to", true));
        // Equal bounds fail too, so the range is never empty.
        if (filter.maxDate() <= filter.minDate()) throw Failure{"--to must come after --from", kExitUsage};
        filter.setSQL();

        report->setDataManager(dm);
        report->setFilterSQL(filter.filterSQL());
        report->setFilterDesc(filter.filterDesc());
        std::string error;
        const auto html = report->runReport(&error);
        // The report lets go of the data manager before the result is checked, so it is released
        // on failure as well.
        report->setDataManager(nullptr);
        if (!html) throw Failure{error, kExitFailure};
        if (!writePdf(*html, VTReport::baseURL(), o.pdf, ReportViewController::printSettingsFor(*report),
                      error))
            throw Failure{error, kExitFailure};
        return 0;
    } catch (const Failure& f) {
        std::fprintf(stderr, "vantrel: %s\n", f.message.c_str());
        // The usage text follows usage errors only.
        if (f.code == kExitUsage) std::fputs(kUsage, stderr);
        return f.code;
    }
}

} // namespace vantrel
