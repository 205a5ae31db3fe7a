#pragma once

#include "NoticesPlist.h"

#include <optional>
#include <string>

namespace vantrel {

// What the remote-notices client asks and tells its delegate. Every operation is optional: the
// defaults answer "no opinion" (none) or ignore the news.
class RemoteNoticesDelegate {
public:
    virtual ~RemoteNoticesDelegate() = default;
    virtual std::optional<bool> noticesShouldCheckForNotifications() { return std::nullopt; }
    virtual void noticesDidDetectNotifications(const NoticeMap&) {}
    virtual std::optional<bool> noticesShouldDisplayNotificationWithKey(const std::string&,
                                                                        const NoticeDetails&) {
        return std::nullopt;
    }
    virtual void noticesNotificationsCheckDidFailWithError(const std::string&) {}
    virtual void noticesUserDidViewActionURLForNotificationWithKey(const std::string&, const NoticeDetails&) {
    }
    virtual void noticesUserDidIgnoreNotificationWithKey(const std::string&, const NoticeDetails&) {}
    virtual void noticesUserDidRequestReminderForNotificationWithKey(const std::string&,
                                                                     const NoticeDetails&) {}
};

} // namespace vantrel
