// vantrel-cli purge: deletes old records, as the desktop's "Purge old records" command does.
#include "CliCommand.h"
#include "CliSupport.h"
#include "platform/Locale.h"
#include "store/VTDataManager.h"
#include "transfer/MaintenanceFlows.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

// The store's reason, when its error alert has not shown it already.
std::string reason(const VTDataManager& dm) {
    // Gives an empty string when the store recorded no failure, so the message still reads
    // correctly.
    return dm.lastFailure() ? ": " + dm.lastFailure()->message : std::string();
}

const char* const kDescription =
    R"(Deletes the records (and their meal lines) dated before the day before DATE.
DATE must lie at least seven days back. Without --yes it only says how many records would go.
No backup is made: make one first with "vantrel-cli backup" if you may want them back.)";

struct PurgeOptions {
    std::string path;
    std::string before;
    bool yes = false;
};

int runPurge(const PurgeOptions& o) {
    setUpCliEnvironment();
    const Locale& l = Locale::instance();
    // Takes any date form the locale reads leniently. An unreadable date is a usage error, exit
    // 64.
    const auto picked = l.parseDateLenient(o.before);
    if (!picked) throw CliError{"--before: cannot read \"" + o.before + "\" as a date", 64};
    const Date latest = MaintenanceFlows::latestPurgeDate();
    // The date limit is checked before the file is opened, so an out-of-range date never touches
    // the data.
    if (*picked > latest)
        throw CliError{"--before must be at least seven days ago (" +
                           l.formatPattern(latest, "yyyy-MM-dd HH:mm") + " or earlier)",
                       64};
    auto dm = openDataFile(o.path);
    // The boundary shown to the user is the picked date moved back by kPurgeShift seconds, while
    // the purge calls receive the picked date itself.
    const Date boundary = picked->addingSeconds(-MaintenanceFlows::kPurgeShift);
    const std::string when = l.formatPattern(boundary, "yyyy-MM-dd HH:mm:ss");
    if (!o.yes) {
        // Without --yes only a count is shown. A count the flows cannot give is shown as 0.
        const int n = MaintenanceFlows::recordsToPurge(*dm, *picked).value_or(0);
        std::printf("%d records dated before %s would be purged; nothing was changed (add --yes to purge)\n",
                    n, when.c_str());
        return 0;
    }
    const auto r = MaintenanceFlows::purgeBefore(*dm, *picked);
    // Any outcome but Done is reported as a failure. The store's message is added when it has one.
    if (r.outcome != MaintenanceFlows::Outcome::Done)
        throw CliError{"could not purge" + reason(*dm) + "; " + o.path + " is unchanged"};
    std::printf("purged %d records dated before %s\n", r.count, when.c_str());
    return 0;
}

CliAction setUpPurge(CLI::App& command) {
    auto o = std::make_shared<PurgeOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    command.add_option("--before", o->before, "the date picked: records before the day before it go")
        ->required();
    command.add_flag("--yes", o->yes, "purge (without it, only count)");
    command.footer("Examples:\n  vantrel-cli purge Log.vtd --before 2023-01-01\n  vantrel-cli purge Log.vtd "
                   "--before 2023-01-01 --yes");
    return [o] { return runPurge(*o); };
}

const CliRegistration kPurge{{"purge", kDescription, setUpPurge}};

} // namespace

} // namespace vantrel::cli
