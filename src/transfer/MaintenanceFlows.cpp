/*
 * Runs the two maintenance commands. Each menu action fills an Alert, shows it through Ui and,
 * only when the alternate button is chosen, hands over to purgeBefore or dedupeFoods. Those two
 * change the data and post kReloadDataNotification only when they succeed. Every date is derived
 * from Clock at the moment of the call.
 */
#include "MaintenanceFlows.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"

namespace vantrel {

MaintenanceFlows::Result MaintenanceFlows::purgeOldRecords(const std::shared_ptr<VTDataManager>& dm, Ui& ui) {
    if (!dm) return Result{Outcome::NothingOpen, 0};
    const Date now = Clock::instance().now();
    Alert alert;
    alert.message = "Purge old records";
    alert.defaultButton = "Cancel";
    alert.alternateButton = "Purge Old Records";
    alert.informativeText =
        "Delete all records prior to the date selected below?\n\nThis action cannot be "
        "undone!\n\nAdjust the date as needed, then click 'Purge' if you'd like to continue.";
    alert.accessory = Alert::Accessory::DatePicker;
    alert.date = now.addingSeconds(-kPurgeDefaultAge);
    alert.latestDate = now.addingSeconds(-kPurgeMinimumAge);
    const AlertResult answer = ui.runAlert(alert);
    // Any button other than the alternate one counts as a cancel.
    if (answer.button != AlertButton::Alternate) return Result{Outcome::Cancelled, 0};
    // The picker cannot go past its latest date; a toolkit that lets a later one through is held to it.
    const Date picked = std::min(answer.date.value_or(*alert.date), *alert.latestDate);
    return purgeBefore(*dm, picked);
}

MaintenanceFlows::Result MaintenanceFlows::removeDuplicateFoods(const std::shared_ptr<VTDataManager>& dm,
                                                                Ui& ui) {
    if (!dm) return Result{Outcome::NothingOpen, 0};
    Alert alert;
    alert.message = "Remove duplicate foods";
    alert.defaultButton = "Cancel";
    alert.alternateButton = "Remove duplicate foods";
    alert.informativeText = "Remove duplicated foods from the food database?  This will remove the extra "
                            "duplicated entries, and is only needed if there's a particular problem with the "
                            "food database.";
    if (ui.runAlert(alert).button != AlertButton::Alternate) return Result{Outcome::Cancelled, 0};
    return dedupeFoods(*dm);
}

Date MaintenanceFlows::latestPurgeDate() {
    return Clock::instance().now().addingSeconds(-kPurgeMinimumAge);
}

std::optional<int> MaintenanceFlows::recordsToPurge(VTDataManager& dm, Date picked) {
    // latestPurgeDate is computed again at this call, so a date clamped in the alert still passes:
    // the limit has only moved later since then.
    if (picked > latestPurgeDate()) return std::nullopt;
    // The cutoff is the picked date minus one day, the same one purgeBefore hands to purgePriorTo;
    // a pick at noon on the 10th counts records before noon on the 9th.
    return dm.db().intForQuery("SELECT COUNT(*) FROM RecData WHERE TimeField < ?",
                               {picked.addingSeconds(-kPurgeShift)});
}

MaintenanceFlows::Result MaintenanceFlows::purgeBefore(VTDataManager& dm, Date picked) {
    const auto count = recordsToPurge(dm, picked);
    if (!count) return Result{Outcome::Failed, 0};
    // The count is taken before the delete, so the result reports what the query saw just before
    // it.
    if (!dm.purgePriorTo(picked.addingSeconds(-kPurgeShift))) return Result{Outcome::Failed, 0};
    NotificationCenter::instance().post(kReloadDataNotification);
    return Result{Outcome::Done, *count};
}

MaintenanceFlows::Result MaintenanceFlows::dedupeFoods(VTDataManager& dm) {
    if (!dm.autoBackupWithName("Before removing duplicate foods")) {
        Log::error("No backup before removing duplicate foods; nothing removed");
        return Result{Outcome::Failed, 0};
    }
    const int before = dm.db().intForQuery("SELECT COUNT(*) FROM Foods");
    if (!dm.removeDuplicateFoods()) return Result{Outcome::Failed, 0};
    // Removed foods are the difference between the counts taken before and after the removal.
    const int removed = before - dm.db().intForQuery("SELECT COUNT(*) FROM Foods");
    NotificationCenter::instance().post(kReloadDataNotification);
    return Result{Outcome::Done, removed};
}

} // namespace vantrel
