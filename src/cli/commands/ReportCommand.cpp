// vantrel-cli report: runs one of the reports over a data file, with the record filter's choices,
// and writes the page (or the report's variables as JSON).
#include "RecordCommandSupport.h"
#include "app/FilterViewController.h"
#include "platform/FileUtil.h"
#include "reports/ReportJson.h"
#include "reports/VTReport.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

const char* const kDescription =
    R"(Runs a report over a data file and writes its page.
NAME is a report's class name or its name as the report list shows it (see --list). The
options choose the records as the record filter does: --type and --category may be given
more than once (none given: all); --from and --to bound the dates, --preset picks one of
the filter's date choices: 1 all dates, 2 today, 3 yesterday, 4 past 7 days, 5 past 30
days, 6 past 90 days. Without -o the page goes to standard output. --variables-json writes
the report's variables as one JSON object instead of the page.)";

// FILE and NAME are optional because --list runs without them. runReport checks that both are
// present for a report.
struct ReportOptions {
    std::optional<std::string> path;
    std::optional<std::string> name;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<int> preset;
    std::vector<std::string> types;
    std::vector<std::string> categories;
    std::optional<std::string> output;
    bool variablesJson = false;
    bool list = false;
};

// One line per report: the class name, a tab, then the report name, which keeps the list easy to
// split.
std::string reportList() {
    std::string text;
    for (const auto& r : VTReport::availableReports())
        text += r->className() + "\t" + r->reportName() + "\n";
    return text;
}

// "YYYY-MM-DD" is local midnight, as the end of a range the day's last second (as the calendar
// gives it); "YYYY-MM-DD HH:MM[:SS]" is that local time.
Date filterDate(const std::string& text, const std::string& what, bool isEnd) {
    // This differs from parseRangeDate: a bare end date is midnight plus 86399 seconds.
    // "2024-03-05" as --to gives 23:59:59 that day, inclusive, as the filter's maximum date.
    if (auto day = Locale::instance().parsePattern(text, "yyyy-MM-dd"))
        return isEnd ? day->addingSeconds(86399) : *day;
    return parseLocalTime(text, what);
}

// viewDidLoad must come first so the type and category rows exist. All names are checked before
// any row changes, so a bad name leaves the selection untouched. Each row is then selected only
// when named. setSQL comes last and builds the filter text from the final choices.
void chooseRecords(FilterViewController& filter, const ReportOptions& o) {
    filter.viewDidLoad();
    if (!o.types.empty()) {
        for (const auto& type : o.types)
            if (!VTRecord::createForType(type))
                throw CliError{"unknown record type \"" + type +
                                   "\" (types: Glucose, Food, Medication, Exercise, Note, BP, Weight)",
                               64};
        for (const auto& row : filter.recordTypes())
            std::find(o.types.begin(), o.types.end(), row->typeString()) != o.types.end() ? row->select()
                                                                                          : row->deselect();
    }
    if (!o.categories.empty()) {
        for (const auto& name : o.categories) {
            const auto& rows = filter.categories();
            if (std::none_of(rows.begin(), rows.end(), [&](const auto& c) { return c->catName() == name; }))
                throw CliError{"no category named \"" + name + "\" in this file", 1};
        }
        for (const auto& row : filter.categories())
            std::find(o.categories.begin(), o.categories.end(), row->catName()) != o.categories.end()
                ? row->select()
                : row->deselect();
    }
    // --preset excludes --from and --to, so it never runs together with the explicit bounds below.
    if (o.preset) filter.setDates(*o.preset);
    if (o.from) filter.setMinDate(filterDate(*o.from, "--from", false));
    if (o.to) filter.setMaxDate(filterDate(*o.to, "--to", true));
    // The check is made on the filter's resulting dates, so it also covers a bound combined with
    // the filter's default dates.
    if (filter.maxDate() <= filter.minDate()) throw CliError{"--to must come after --from", 64};
    filter.setSQL();
}

int runReport(const ReportOptions& o) {
    // --list is handled before anything else and rejects FILE or NAME, so it never opens a file.
    if (o.list) {
        if (o.path || o.name) throw CliError{"--list takes no FILE or NAME", 64};
        std::fputs(reportList().c_str(), stdout);
        return 0;
    }
    if (!o.path || !o.name) throw CliError{"report needs FILE and NAME (or --list)", 64};
    // The report is looked up before the file is opened, so an unknown name is a usage error that
    // lists the reports.
    auto report = VTReport::reportNamed(*o.name);
    if (!report) throw CliError{"no report named \"" + *o.name + "\"; the reports are:\n" + reportList(), 64};
    setUpCliEnvironment();
    auto dm = openDataFile(*o.path);
    // The filter gets a function returning the already opened store rather than opening one
    // itself.
    FilterViewController filter([dm] { return dm; });
    chooseRecords(filter, o);
    report->setDataManager(dm);
    report->setFilterSQL(filter.filterSQL());
    report->setFilterDesc(filter.filterDesc());

    std::string text;
    // Records must be loaded before prepVariables runs, since the variables are computed from
    // them. This path never builds the page.
    if (o.variablesJson) {
        report->loadRecords();
        report->prepVariables();
        text = ReportJson::variablesJson(*report) + "\n";
    } else {
        std::string error;
        const auto page = report->runReport(&error);
        if (!page) throw CliError{error, 1};
        text = *page;
    }
    if (!o.output) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // A failed flush, such as a closed pipe, turns into exit status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string error;
    // writeFileAtomically writes the whole text, and any failure is reported with the path and
    // error and exit status 1.
    if (!writeFileAtomically(*o.output, text, &error))
        throw CliError{"cannot write \"" + *o.output + "\": " + error, 1};
    return 0;
}

CliAction setUpReport(CLI::App& command) {
    auto o = std::make_shared<ReportOptions>();
    command.add_option("FILE", o->path, "the data file");
    command.add_option("NAME", o->name, "the report: its class name or its name");
    command.add_flag("--list", o->list, "list the reports: class name, a tab, report name");
    auto* from =
        command
            .add_option(
                "--from", o->from,
                "only records at or after DATE (\"YYYY-MM-DD\" or\n\"YYYY-MM-DD HH:MM[:SS]\", local time)")
            ->option_text("DATE");
    auto* to =
        command.add_option("--to", o->to, "only records up to DATE; a bare date includes that\nwhole day")
            ->option_text("DATE");
    // Giving a preset together with --from or --to is a usage error caught at parse time.
    addIntegerOption(command, "--preset", o->preset, "one of the filter's date choices, 1 to 6")
        ->excludes(from)
        ->excludes(to);
    // Types are not checked here. chooseRecords checks each one with createForType and lists the
    // valid types.
    command.add_option("--type", o->types, "only records of type T (repeatable)")->option_text("T");
    command.add_option("--category", o->categories, "only records of the category NAME (repeatable)")
        ->option_text("NAME");
    command.add_option("-o,--output", o->output, "write to OUT instead of standard output")
        ->option_text("OUT");
    command.add_flag("--variables-json", o->variablesJson, "write the report's variables as JSON");
    return [o] { return runReport(*o); };
}

const CliRegistration kReport{{"report", kDescription, setUpReport}};

} // namespace

} // namespace vantrel::cli
