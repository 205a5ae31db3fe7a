/*
 * Decides from settings dates and lists whether a check is due, downloads the notices file into a
 * temporary file on a thread of its own, and parses it with NoticesPlist. Each result step (error
 * text, filtered notices, last-checked date, display) is handed back to the main thread through
 * runAndWait. On the main thread, setNotificationsDict drops seen and out-of-version notices, and
 * downloadedNotificationsData picks one by case-insensitive identifier order and shows it.
 * alertDidEnd then records the button in the viewed or ignored list or the remind date. While
 * m_currentlyChecking is set, checkForNotifications starts nothing; the flag clears only once the
 * result reaches downloadedNotificationsData with a main window present.
 */
#include "RemoteNotices.h"

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/FileServices.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vantrel {

namespace {

// Converts the check and remind periods, which are kept in days, to seconds.
constexpr double kSecondsPerDay = 86400.0;
// Pause between tries while no main window is available to carry the alert.
constexpr double kMainWindowRetrySeconds = 0.5;

// Orders identifiers without regard to case, so "b-notice" sorts after "A-notice" although 'B' <
// 'a' bytewise. A shorter common prefix comes first, and only a case-only tie such as "ABC" and
// "abc" falls back to the byte order.
bool lessNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i])),
                  y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b; // identifiers that differ only in case keep a fixed order
}

// Whether fewer than `days` have passed since `since`. A time in the future (the clock was set back)
// counts as passed, or a wrong clock would silence the notices until it catches up.
bool within(std::optional<Date> since, double days) {
    // No recorded date counts as the period being over, so a check is due.
    if (!since) return false;
    // Example: checkPeriod 1 and a last check 3600 s ago gives 3600 < 86400, so still within the
    // period.
    const double elapsed = Clock::instance().now().secondsSince(*since);
    return elapsed >= 0 && elapsed < days * kSecondsPerDay;
}

// Appends the identifier only when absent, so a notice viewed twice is listed once; writes the
// whole list back, and the caller syncs.
void addTo(const char* key, const std::string& identifier) {
    auto& s = Settings::instance();
    auto list = s.getStringList(key);
    if (std::find(list.begin(), list.end(), identifier) == list.end()) list.push_back(identifier);
    s.setStringList(key, std::move(list));
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an error.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Button labels pass through localized so they come from the client's own table; the version comes
// from the build macro.
RemoteNotices::RemoteNotices()
    : applicationVersion(VANTREL_VERSION)
    , okButtonLabel(localized("OK"))
    , ignoreButtonLabel(localized("Ignore"))
    , remindButtonLabel(localized("Remind Me Later"))
    , defaultActionButtonLabel(localized("More Info")) {}

// The constructor is private, so make_shared cannot reach it; every instance is owned by a
// shared_ptr, which checkForNotifications needs for shared_from_this.
std::shared_ptr<RemoteNotices> RemoteNotices::create() {
    return std::shared_ptr<RemoteNotices>(new RemoteNotices());
}

std::shared_ptr<RemoteNotices> RemoteNotices::sharedInstance() {
    // Built once on first use; the observer holds only a weak pointer, so the registration does
    // not keep the client alive.
    static const std::shared_ptr<RemoteNotices> instance = [] {
        auto created = create();
        std::weak_ptr<RemoteNotices> weak = created;
        NotificationCenter::instance().addObserver(kDidFinishLaunchingNotification,
                                                   [weak](const auto&, const auto&) {
                                                       if (auto self = weak.lock())
                                                           self->applicationLaunched();
                                                   });
        return created;
    }();
    return instance;
}

// An empty setting becomes no address, which makes the background download return before fetching
// anything.
void RemoteNotices::configureForApplication() {
    const std::string url = Settings::instance().getString("noticesURL");
    notificationsPlistURL = url.empty() ? std::nullopt : std::optional(url);
    showOldestFirst = true;
    checkPeriod = 1.0f;
    remindPeriod = 1.0f;
}

void RemoteNotices::applicationLaunched() {
    if (checkAtLaunch && shouldCheckForNotifications()) checkForNotifications();
}

bool RemoteNotices::shouldCheckForNotifications(bool ignorePeriods) {
    auto& s = Settings::instance();
    // Debug mode skips the first-launch rule and both periods but still asks the delegate.
    if (!debug) {
        // Whether the ignored list exists is how a first launch is told apart; writing it empty
        // makes the next launch check.
        if (!showOnFirstLaunch && !s.has(kIgnoredKey)) {
            // The very first launch only marks itself.
            s.setStringList(kIgnoredKey, {});
            s.sync();
            return false;
        }
        if (!ignorePeriods) {
            // A pending reminder decides alone: the last-checked date is consulted only when no
            // remind date is stored. Example: reminded 7200 s ago with remindPeriod 1 means no
            // check, however old the last check is.
            if (const auto reminded = s.getDate(kLastRemindedKey)) {
                if (within(reminded, remindPeriod)) return false;
            } else if (within(s.getDate(kLastCheckedKey), checkPeriod)) {
                return false;
            }
        }
    }
    // The delegate can force or veto the check; no answer lets it go ahead.
    if (delegate)
        if (const auto answer = delegate->noticesShouldCheckForNotifications()) return *answer;
    return true;
}

void RemoteNotices::checkForNotifications() {
    // A call made before the previous result has been handed over does nothing.
    if (m_currentlyChecking) return;
    m_currentlyChecking = true;
    {
        std::lock_guard lock(m_stateLock);
        m_downloading = true;
    }
    // The previous download has handed over its result (it cleared currentlyChecking); its thread is
    // at most ending.
    if (m_downloadThread.joinable()) m_downloadThread.join();
    // The thread holds a shared_ptr, so the client outlives the download. m_downloading is cleared
    // under m_stateLock before the notify, so waitForDownload's predicate sees the change.
    m_downloadThread = std::thread([self = shared_from_this()] {
        self->checkForNotificationsInBackground();
        {
            std::lock_guard lock(self->m_stateLock);
            self->m_downloading = false;
        }
        self->m_downloadEnded.notify_all();
    });
}

// Joining from the thread being joined would throw, so in that case the thread is detached
// instead.
RemoteNotices::~RemoteNotices() {
    // The download holds the client until it ends, so the last owner may be that very thread.
    if (m_downloadThread.joinable()) {
        if (m_downloadThread.get_id() == std::this_thread::get_id())
            m_downloadThread.detach();
        else
            m_downloadThread.join();
    }
}

// Waits until the download thread has cleared m_downloading, then joins it unless called from that
// same thread.
void RemoteNotices::waitForDownload() {
    {
        std::unique_lock lock(m_stateLock);
        m_downloadEnded.wait(lock, [this] { return !m_downloading; });
    }
    if (m_downloadThread.joinable() && m_downloadThread.get_id() != std::this_thread::get_id())
        m_downloadThread.join();
}

bool RemoteNotices::isDownloading() const {
    std::lock_guard lock(m_stateLock);
    return m_downloading;
}

// m_downloadLock serialises whole downloads. The address and timeout are read on the main thread
// because configuration is main-thread state.
void RemoteNotices::checkForNotificationsInBackground() {
    std::lock_guard download(m_downloadLock);
    std::string url;
    double timeout = 0;
    MainThread::instance().runAndWait([&] {
        url = notificationsPlistURL.value_or("");
        timeout = timeoutSeconds;
    });
    // With no address, the thread returns without touching the run state or the last-checked date.
    if (url.empty()) return;

    // Through a file, so that an endless answer stops at the cap instead of filling the memory.
    static std::atomic<int> serial{0};
    // The process id and a per-process counter keep concurrent processes and successive downloads
    // from sharing a file name.
    const auto file = FileServices::instance().tempDir() /
                      ("notices-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".plist");
    // The transfer stops at kMaxFileBytes (1 MiB).
    const HttpResponse response =
        HttpClient::instance().getToFile(url, file.string(), timeout, kMaxFileBytes);
    std::optional<NoticeMap> parsed;
    std::string error = response.error;
    // Only a 2xx answer is parsed. Any other answer, such as a 404, becomes a status error; with
    // no answer at all, the client's own error text is kept.
    if (response.answered() && response.status >= 200 && response.status <= 299)
        parsed = NoticesPlist::read(readAll(file), &error);
    else if (response.answered())
        error = "the notices address answered with status " + std::to_string(response.status);
    // Removal errors are swallowed through the error_code, so a leftover file does not throw.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (!parsed) Log::infof("Notices not read from {}: {}", url, error);

    // The error is stored before the notices so a failure report can read it. The last-checked
    // date is stamped whether or not parsing worked, so a failing address waits out checkPeriod.
    MainThread::instance().runAndWait([&] { m_downloadError = error; });
    MainThread::instance().runAndWait([&] { setNotificationsDict(std::move(parsed)); });
    MainThread::instance().runAndWait([&] {
        Settings::instance().setDate(kLastCheckedKey, Clock::instance().now());
        Settings::instance().sync();
    });
    MainThread::instance().runAndWait([&] { downloadedNotificationsData(); });
}

void RemoteNotices::setNotificationsDict(std::optional<NoticeMap> downloaded) {
    // No map clears the notices, which downloadedNotificationsData reports as a failed check.
    if (!downloaded) {
        m_notifications.reset();
        return;
    }
    auto& s = Settings::instance();
    // Works on a copy so that debug mode can fall back to the full download.
    auto withoutSeen = [&] {
        NoticeMap kept = *downloaded;
        for (const char* key : {kIgnoredKey, kViewedKey})
            for (const auto& id : s.getStringList(key))
                kept.erase(id);
        return kept;
    };
    NoticeMap kept = withoutSeen();
    // In debug mode, when every downloaded notice had been seen, both lists are cleared so the
    // notices can be shown again.
    if (debug && !downloaded->empty() && kept.empty()) {
        s.setStringList(kIgnoredKey, {});
        s.setStringList(kViewedKey, {});
        s.sync();
        kept = *downloaded;
    }
    // The range is inclusive. Example: MinVersion "2.0" on version "1.9" compares above 0 and is
    // dropped, while a MaxVersion equal to the version is kept.
    std::erase_if(kept, [&](const auto& entry) {
        const auto& details = entry.second;
        const auto min = details.find("MinVersion"), max = details.find("MaxVersion");
        return (min != details.end() && compareVersions(min->second, applicationVersion) > 0) ||
               (max != details.end() && compareVersions(max->second, applicationVersion) < 0);
    });
    m_notifications = std::move(kept);
}

void RemoteNotices::downloadedNotificationsData() {
    // A detached thread waits 0.5 s, then posts a retry to the main thread. The weak pointer lets
    // a destroyed client end the retries.
    if (onlyPromptIfMainWindowIsAvailable && !hasMainWindow()) {
        std::thread([weak = weak_from_this()] {
            std::this_thread::sleep_for(std::chrono::duration<double>(kMainWindowRetrySeconds));
            MainThread::instance().post([weak] {
                if (auto self = weak.lock()) self->downloadedNotificationsData();
            });
        }).detach();
        return;
    }
    // Cleared only here, after the window wait, so no new check starts while a result is still
    // pending.
    m_currentlyChecking = false;
    if (!m_notifications) {
        if (delegate) delegate->noticesNotificationsCheckDidFailWithError(m_downloadError);
        return;
    }
    if (delegate) delegate->noticesDidDetectNotifications(*m_notifications);

    // With no notices left, the delegate has still been told, but no alert is shown.
    std::vector<std::string> keys;
    for (const auto& [key, details] : *m_notifications)
        keys.push_back(key);
    if (keys.empty()) return;
    std::sort(keys.begin(), keys.end(), lessNoCase);
    // Example: keys "b-notice" and "A-notice" sort as "A-notice", "b-notice"; oldest first picks
    // "A-notice".
    const std::string key = showOldestFirst ? keys.front() : keys.back();
    // A copy, so the details stay unchanged if m_notifications is replaced later.
    const NoticeDetails details = m_notifications->at(key);

    auto field = [&](const char* name) -> std::optional<std::string> {
        const auto it = details.find(name);
        return it == details.end() ? std::nullopt : std::optional(it->second);
    };
    const std::string title = field("Title").value_or("");
    const std::string message = field("Message").value_or("");
    const auto actionURL = field("ActionURL");
    const std::string actionButton = field("ActionButton").value_or(defaultActionButtonLabel);

    // A notice whose URL cannot be opened is skipped without being marked, so it comes back on the
    // next check.
    if (actionURL && !Desktop::instance().canOpenURL(*actionURL)) return;
    // Only an explicit false from the delegate vetoes the alert; no answer or true lets it
    // through.
    if (delegate)
        if (const auto answer = delegate->noticesShouldDisplayNotificationWithKey(key, details);
            answer && !*answer)
            return;
    // Only one alert at a time.
    if (m_visibleAlert) return;

    Alert alert;
    alert.message = title;
    alert.informativeText = message;
    // A notice with a URL offers action, Ignore and Remind; without one, only OK, which
    // alertDidEnd treats as viewed.
    if (actionURL) {
        alert.defaultButton = actionButton;
        alert.alternateButton = ignoreButtonLabel;
        alert.otherButton = remindButtonLabel;
    } else {
        alert.defaultButton = okButtonLabel;
    }
    // The choice is stored so that alertDidEnd knows which notice was answered.
    m_visibleAlert = true;
    m_chosenKey = key;
    m_chosenDetails = details;
    // The replaceable hook takes precedence over the platform's modal alert; when it gives none,
    // no choice is recorded here.
    const std::optional<AlertButton> answer =
        showAlert ? showAlert(alert) : std::optional(Ui::instance().runAlert(alert).button);
    if (answer) alertDidEnd(*answer);
}

// The default button marks the notice viewed and the alternate marks it ignored; both clear any
// reminder. The other button stamps the remind date, so checks wait remindPeriod. Every path
// syncs.
void RemoteNotices::alertDidEnd(AlertButton button) {
    auto& s = Settings::instance();
    const auto url = m_chosenDetails.find("ActionURL");
    switch (button) {
    case AlertButton::Default:
        addTo(kViewedKey, m_chosenKey);
        s.remove(kLastRemindedKey);
        if (url != m_chosenDetails.end()) {
            if (delegate)
                delegate->noticesUserDidViewActionURLForNotificationWithKey(m_chosenKey, m_chosenDetails);
            if (!Desktop::instance().openURL(url->second)) Log::warnf("Could not open {}", url->second);
        }
        break;
    case AlertButton::Alternate:
        addTo(kIgnoredKey, m_chosenKey);
        s.remove(kLastRemindedKey);
        if (delegate) delegate->noticesUserDidIgnoreNotificationWithKey(m_chosenKey, m_chosenDetails);
        break;
    case AlertButton::Other:
        s.setDate(kLastRemindedKey, Clock::instance().now());
        if (delegate)
            delegate->noticesUserDidRequestReminderForNotificationWithKey(m_chosenKey, m_chosenDetails);
        break;
    }
    s.sync();
}

// Digit runs compare by value, and other characters by unsigned byte. Example: "1.10" against
// "1.9" has equal runs "1" and dots, then "10" is longer than "9", so the result is 1. "1.05"
// equals "1.5", and "1.0" is below "1.0.1" because it ends first.
int RemoteNotices::compareVersions(const std::string& a, const std::string& b) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the runs of digits by value: skip leading zeros, then length, then digits.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // After the leading zeros are skipped, the longer run is the larger number.
            if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
            if (const int c = a.compare(i, ei - i, b, j, ej - j)) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Returns the text unchanged.
std::string RemoteNotices::localized(const std::string& text) {
    return text; // English is the only table so far
}

} // namespace vantrel
