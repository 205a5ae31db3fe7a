#pragma once

#include "platform/Date.h"
#include "platform/Ui.h"

#include <memory>
#include <optional>

namespace vantrel {

class VTDataManager;

// The two maintenance commands of the application menu, without a toolkit: purging old records and
// removing duplicate foods. The menu actions show their alerts through Ui; the data side is shared
// with vantrel-cli. Both post ReloadData after a change and nothing after a cancel or a failure.
class MaintenanceFlows {
public:
    static constexpr double kPurgeDefaultAge = 15552000.0; // 180 days: the picker's first date
    static constexpr double kPurgeMinimumAge = 604800.0;   // 7 days: the latest date that can be picked
    static constexpr double kPurgeShift = 86400.0;         // the purge ends one day before the date picked

    enum class Outcome { NothingOpen, Cancelled, Failed, Done };
    struct Result {
        Outcome outcome = Outcome::Cancelled;
        int count = 0; // records purged, or foods removed
    };

    // Menu action purgeOldRecords: the alert with its date picker, then purgeBefore.
    static Result purgeOldRecords(const std::shared_ptr<VTDataManager>& dm, Ui& ui);
    // Menu action removeDuplicateFoods: the alert, then dedupeFoods.
    static Result removeDuplicateFoods(const std::shared_ptr<VTDataManager>& dm, Ui& ui);

    // The latest date that may be picked, for the current moment.
    static Date latestPurgeDate();
    // Records that purgeBefore(picked) would delete; none when the date is later than allowed.
    static std::optional<int> recordsToPurge(VTDataManager& dm, Date picked);
    // Deletes the records (and meal lines) earlier than one day before the picked date; refuses a date
    // later than latestPurgeDate. No backup is made.
    static Result purgeBefore(VTDataManager& dm, Date picked);
    // The automatic backup "Before removing duplicate foods" (always, even when none is found), then the
    // removal; nothing is removed when the backup cannot be made.
    static Result dedupeFoods(VTDataManager& dm);
};

} // namespace vantrel
