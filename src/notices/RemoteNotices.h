#pragma once

#include "NoticesPlist.h"
#include "RemoteNoticesDelegate.h"
#include "platform/Ui.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vantrel {

// Downloads the maker's notices at most once per check period, drops those for other versions and
// those the user has viewed or ignored, and shows one of the rest in an alert. Its memory across runs
// is four settings keys. Run state is touched on the main thread only; the download runs on a thread
// of its own and hands each step to the main thread.
class RemoteNotices : public std::enable_shared_from_this<RemoteNotices> {
public:
    static constexpr const char* kLastCheckedKey = "noticesLastChecked";
    static constexpr const char* kLastRemindedKey = "noticesLastReminded";
    static constexpr const char* kIgnoredKey = "noticesIgnoredNotifications";
    static constexpr const char* kViewedKey = "noticesViewedNotifications";
    // Posted by the application shell when it has finished launching.
    static constexpr const char* kDidFinishLaunchingNotification = "ApplicationDidFinishLaunching";
    static constexpr std::uint64_t kMaxFileBytes = 1024 * 1024;

    static std::shared_ptr<RemoteNotices> create();
    ~RemoteNotices();
    RemoteNotices(const RemoteNotices&) = delete;
    RemoteNotices& operator=(const RemoteNotices&) = delete;
    // The one client of the program, created (and registered for the end of launching) on first use.
    static std::shared_ptr<RemoteNotices> sharedInstance();
    // What the application sets before launch: its address from the setting "noticesURL" (none when
    // empty), the oldest notice first, a check period of one day.
    void configureForApplication();

    // Configuration.
    std::optional<std::string> notificationsPlistURL;
    bool showOldestFirst = false;
    float checkPeriod = 0.5f;  // days
    float remindPeriod = 1.0f; // days
    bool showOnFirstLaunch = false;
    bool checkAtLaunch = true;
    bool onlyPromptIfMainWindowIsAvailable = true;
    bool debug = false;
    std::string applicationVersion;
    std::string okButtonLabel, ignoreButtonLabel, remindButtonLabel, defaultActionButtonLabel;
    RemoteNoticesDelegate* delegate = nullptr; // not owned
    double timeoutSeconds = 60;

    // The platform's parts, replaceable by the application and by tests.
    std::function<bool()> hasMainWindow = [] { return true; };
    // Shows the alert and gives the button chosen; none when it went away unanswered.
    std::function<std::optional<AlertButton>(const Alert&)> showAlert;

    void applicationLaunched();
    // `ignorePeriods` skips the check and remind periods, never the first-launch rule.
    bool shouldCheckForNotifications(bool ignorePeriods = false);
    void checkForNotifications();
    // Blocks until the running download (if any) has handed over its result. Only where the main
    // thread runs work inline (the command line), or from a thread that is not the main thread.
    void waitForDownload();
    bool isDownloading() const;

    // Run state (main thread).
    const std::optional<NoticeMap>& notificationsDict() const { return m_notifications; }
    void setNotificationsDict(std::optional<NoticeMap> downloaded);
    const std::string& downloadError() const { return m_downloadError; }
    bool currentlyChecking() const { return m_currentlyChecking; }
    bool hasVisibleAlert() const { return m_visibleAlert; }
    void downloadedNotificationsData();
    void alertDidEnd(AlertButton button);

    // Texts with numbers compared by value ("1.10" > "1.9"): negative, 0 or positive.
    static int compareVersions(const std::string& a, const std::string& b);
    // The client's own localisation table for its texts.
    static std::string localized(const std::string& text);

private:
    RemoteNotices();
    void checkForNotificationsInBackground();

    std::optional<NoticeMap> m_notifications;
    std::string m_downloadError;
    bool m_currentlyChecking = false;
    bool m_visibleAlert = false;
    std::string m_chosenKey;
    NoticeDetails m_chosenDetails;

    std::mutex m_downloadLock; // held by the download for its whole length
    mutable std::mutex m_stateLock;
    std::condition_variable m_downloadEnded;
    bool m_downloading = false;
    // The last download's thread; joined before the next starts and by waitForDownload, so that none
    // is still ending (with the TLS library's per-thread state) when the program exits.
    std::thread m_downloadThread;
};

} // namespace vantrel
