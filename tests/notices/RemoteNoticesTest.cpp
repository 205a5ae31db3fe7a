/*
 * Drives a RemoteNotices client against a loopback web server that the fixture fills through
 * serve(). The fake clock, settings and alert recorder come from TestEnvironment, and a
 * RecordingDesktop stands in for the platform. A run is modelled by restart(), a new client over
 * the same settings, followed by launch(), so state carried between runs lives only in the
 * settings keys the tests inspect. The cases cover the first-launch marker, the check and remind
 * periods, ordering, version windows, action addresses, failed downloads, the main-thread hand-off
 * and the delegate hooks.
 */
#include "notices/RemoteNotices.h"

#include "NoticesTestSupport.h"
#include "platform/Desktop.h"
#include "platform/MainThread.h"
#include "platform/RecordingDesktop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr double kDay = 86400;

// The maker's web site played by a loopback server; the clock, the settings, the alerts and the
// desktop are the test's.
class RemoteNoticesTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so env exists before clock binds to its fake clock,
    // and notices is created before this body runs; configureForApplication comes last because it
    // reads the noticesURL setting written just above.
    RemoteNoticesTest()
        : clock(env.useFakeClock(Date{1300000000})) {
        auto& s = server.server();
        // Handlers run on the server's threads while tests call serve(), so the body and status
        // are read under m_lock.
        s.Get("/notices.plist", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_lock);
            res.status = m_status;
            res.set_content(m_body, "application/x-plist");
        });
        s.Get("/slow.plist", [this](const httplib::Request&, httplib::Response& res) {
            // Blocks until the test or the destructor releases the server, which lets a short
            // timeoutSeconds expire first.
            server.holdUntilReleased();
            res.set_content(xmlNotices({{"a", {{"Title", "T"}, {"Message", "M"}}}}), "application/x-plist");
        });
        s.Get("/loop.plist",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop.plist"); });
        s.Get("/huge.plist", [](const httplib::Request&, httplib::Response& res) {
            // The body is sent in 64 KiB chunks of spaces and only ended once the offset passes 8
            // MiB, so a client with a smaller cap must stop reading on its own.
            res.set_chunked_content_provider("application/x-plist",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 const std::string chunk(64 * 1024, ' ');
                                                 sink.write(chunk.data(), chunk.size());
                                                 if (offset > 8 * 1024 * 1024)
                                                     sink.done(); // far over the cap, should it get so far
                                                 return true;
                                             });
        });
        server.start();
        Desktop::setInstance(desktop);
        env.settings().setString("noticesURL", server.url("/notices.plist"));
        notices->configureForApplication();
    }
    ~RemoteNoticesTest() override {
        // Releasing first frees any handler held in /slow; otherwise waitForDownload would wait
        // for that handler.
        server.release();
        notices->waitForDownload();
        Desktop::setInstance(nullptr);
        MainThread::setInstance(nullptr);
    }

    void serve(const std::string& body, int status = 200) {
        std::lock_guard lock(m_lock);
        m_body = body;
        m_status = status;
    }
    void serve(const NoticeSpec& spec) { serve(xmlNotices(spec)); }
    // One launch of the application, as far as the notices go.
    void launch() {
        notices->applicationLaunched();
        notices->waitForDownload();
    }
    // A later run of the application: a new client with the same settings.
    void restart() {
        // Any download still running on the old client finishes before the replacement is created
        // and configured.
        notices->waitForDownload();
        notices = RemoteNotices::create();
        notices->configureForApplication();
    }
    // An existing ignored list, even an empty one, is what marks the first launch as done, as
    // TheFirstLaunchOnlyMarksItself shows.
    void pastFirstLaunch() { env.settings().setStringList(RemoteNotices::kIgnoredKey, {}); }
    const std::vector<Alert>& alerts() { return env.ui().alerts(); }
    std::vector<std::string> list(const char* key) { return env.settings().getStringList(key); }

    TestEnvironment env;
    FakeClock& clock;
    LoopbackServer server;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<RemoteNotices> notices = RemoteNotices::create();
    std::mutex m_lock;
    std::string m_body = xmlPlist("<dict/>");
    int m_status = 200;
};

// The identifiers sort oldest first as text, and neither notice has an ActionURL.
const NoticeSpec kTwoNotices = {
    {"2011-01-05", {{"Title", "January"}, {"Message", "Old news"}}},
    {"2011-02-10", {{"Title", "February"}, {"Message", "New news"}}},
};

} // namespace

TEST_F(RemoteNoticesTest, TheFirstLaunchOnlyMarksItself) {
    serve(kTwoNotices);
    launch();
    // The first launch makes no request and leaves only an empty ignored list; the next run
    // downloads once, shows one alert and stores the current time as the last check.
    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_TRUE(env.settings().has(RemoteNotices::kIgnoredKey));
    EXPECT_TRUE(list(RemoteNotices::kIgnoredKey).empty());
    EXPECT_TRUE(alerts().empty());

    restart();
    launch();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(alerts().size(), 1u);
    EXPECT_EQ(env.settings().getDate(RemoteNotices::kLastCheckedKey), clock.now());
}

TEST_F(RemoteNoticesTest, OldestFirstThenTheNextAfterItWasViewed) {
    const std::string xml = xmlNotices(kTwoNotices);
    // The same notices are served in XML and then in binary form. Alerts accumulate across both
    // passes, so counts are taken relative to before, and the viewed and last-checked keys are
    // removed so the second pass starts like the first.
    for (const std::string& body : {xml, binaryFromXml(xml)}) {
        SCOPED_TRACE(body.starts_with("bplist") ? "binary" : "XML");
        env.settings().remove(RemoteNotices::kViewedKey);
        env.settings().remove(RemoteNotices::kLastCheckedKey);
        const size_t before = alerts().size();
        pastFirstLaunch();
        serve(body);
        restart();
        launch();
        ASSERT_EQ(alerts().size(), before + 1);
        const Alert& first = alerts().back();
        EXPECT_EQ(first.message, "January");
        EXPECT_EQ(first.informativeText, "Old news");
        EXPECT_EQ(first.defaultButton, "OK"); // no action address: OK alone
        EXPECT_EQ(first.alternateButton, "");
        EXPECT_EQ(first.otherButton, "");
        EXPECT_EQ(list(RemoteNotices::kViewedKey), std::vector<std::string>{"2011-01-05"});

        // Within the check period nothing is asked; after it the next notice comes.
        restart();
        // One second short of a day no check happens; at exactly a day the next unviewed notice,
        // February, is shown.
        clock.advance(kDay - 1);
        launch();
        EXPECT_EQ(alerts().size(), before + 1);
        clock.advance(1);
        restart();
        launch();
        ASSERT_EQ(alerts().size(), before + 2);
        EXPECT_EQ(alerts().back().message, "February");
    }
}

TEST_F(RemoteNoticesTest, NewestFirstUnlessConfiguredOtherwise) {
    pastFirstLaunch();
    serve(NoticeSpec{{"b", {{"Title", "B"}, {"Message", "-"}}},
                     {"A", {{"Title", "A"}, {"Message", "-"}}},
                     {"C", {{"Title", "C"}, {"Message", "-"}}}});
    // Newest first picks C, although b would sort last by bytes: A, b, C is the order without
    // regard to case.
    notices->showOldestFirst = false;
    launch();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].message, "C"); // identifiers order without regard to case
}

TEST_F(RemoteNoticesTest, VersionWindows) {
    struct Case {
        const char* version;
        const char* min;
        const char* max;
        bool shown;
    } cases[] = {
        {"1.9", "2.0", nullptr, false}, {"1.10", nullptr, "1.9", false}, {"1.10", "1.9", nullptr, true},
        {"2.0", "2.0", "2.0", true},    {"1.9", nullptr, "1.10", true},  {"1.10", "1.2", "1.11", true},
        {"3", "1", "2.99", false},
    };
    // Versions compare part by part as numbers, so 1.10 is above 1.9 and 3 is above 2.99. Both
    // bounds count as inside, so 2.0 is shown for min 2.0 and max 2.0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " min " + (c.min ? c.min : "-") + " max " +
                     (c.max ? c.max : "-"));
        std::map<std::string, std::string> fields = {{"Title", "T"}, {"Message", "M"}};
        if (c.min) fields["MinVersion"] = c.min;
        if (c.max) fields["MaxVersion"] = c.max;
        serve(NoticeSpec{{"n", fields}});
        pastFirstLaunch();
        // Each case clears the viewed list, so the same identifier n can be shown again.
        env.settings().remove(RemoteNotices::kViewedKey);
        const size_t before = alerts().size();
        restart();
        notices->applicationVersion = c.version;
        EXPECT_TRUE(notices->shouldCheckForNotifications(true));
        notices->checkForNotifications();
        notices->waitForDownload();
        EXPECT_EQ(alerts().size(), before + (c.shown ? 1 : 0));
    }
}

TEST_F(RemoteNoticesTest, RemindMeLaterHoldsEveryCheckForItsPeriod) {
    pastFirstLaunch();
    serve(
        NoticeSpec{{"n", {{"Title", "T"}, {"Message", "M"}, {"ActionURL", "https://example.invalid/news"}}}});
    // Set again after each restart, since a new client starts from its own defaults; half a day
    // later counts as past this period.
    notices->checkPeriod = 0.1f;
    // The queued Other answer is Remind Me Later, which stores the time in the last-reminded key.
    env.ui().queueAnswer(AlertButton::Other);
    launch();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].otherButton, "Remind Me Later");
    EXPECT_EQ(env.settings().getDate(RemoteNotices::kLastRemindedKey), clock.now());

    restart();
    notices->checkPeriod = 0.1f;
    clock.advance(0.5 * kDay); // past the check period, within the remind period
    // Half a day passes the check period, but the reminder still holds every check; a full day
    // releases it.
    EXPECT_FALSE(notices->shouldCheckForNotifications());
    clock.advance(0.5 * kDay);
    EXPECT_TRUE(notices->shouldCheckForNotifications());
    // The Alternate answer ignores n: it joins the ignored list and the reminder date is removed.
    env.ui().queueAnswer(AlertButton::Alternate);
    launch();
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(list(RemoteNotices::kIgnoredKey), std::vector<std::string>{"n"});
    EXPECT_FALSE(env.settings().has(RemoteNotices::kLastRemindedKey));

    // Ignored: never again.
    restart();
    clock.advance(2 * kDay);
    launch();
    EXPECT_EQ(alerts().size(), 2u);
    // Two days on, the third run still downloads (three requests in all) but shows nothing for the
    // ignored identifier.
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(RemoteNoticesTest, AClockSetBackDoesNotSilenceTheNotices) {
    pastFirstLaunch();
    // A last check stored 300 days after now does not block a check.
    env.settings().setDate(RemoteNotices::kLastCheckedKey, clock.now().addingSeconds(300 * kDay));
    EXPECT_TRUE(notices->shouldCheckForNotifications());
}

TEST_F(RemoteNoticesTest, ActionAddressRule) {
    struct Case {
        const char* url;
        bool refuseAll;
        bool shown;
    } cases[] = {
        {"https://example.invalid/news", false, true}, {"HTTP://example.invalid/news", false, true},
        {"ftp://example.invalid/file", false, false},  {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},         {"http://", false, false},
        {"http://example.invalid/a b", false, false},  {"not an address", false, false},
        {"https://example.invalid/news", true, false}, // the platform refuses
    };
    // Only http and https addresses with a host and no spaces, in any letter case, are shown, and
    // only if the desktop agrees to open them. A rejected address hides the whole notice, not just
    // its button.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        pastFirstLaunch();
        env.settings().remove(RemoteNotices::kViewedKey);
        desktop->setRefuseAll(c.refuseAll);
        serve(NoticeSpec{
            {"n", {{"Title", "T"}, {"Message", "M"}, {"ActionURL", c.url}, {"ActionButton", "Read"}}}});
        const size_t before = alerts().size();
        restart();
        notices->checkForNotifications();
        notices->waitForDownload();
        ASSERT_EQ(alerts().size(), before + (c.shown ? 1 : 0));
        if (c.shown) {
            EXPECT_EQ(alerts().back().defaultButton, "Read");
            EXPECT_EQ(alerts().back().alternateButton, "Ignore");
            EXPECT_EQ(desktop->opened().back(), c.url); // the default button opens it
            EXPECT_EQ(list(RemoteNotices::kViewedKey), std::vector<std::string>{"n"});
        }
    }
}

TEST_F(RemoteNoticesTest, BadAnswersShowNothingAndStillCountAsChecks) {
    notices->timeoutSeconds = 0.5;
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        int status;
    } cases[] = {
        {"not a property list", "/notices.plist", "<html>Sorry</html>", 200},
        {"array", "/notices.plist", xmlPlist("<array><string>x</string></array>"), 200},
        {"numbers where texts belong", "/notices.plist",
         xmlPlist(
             "<dict><key>n</key><dict><key>Title</key><integer>1</integer><key>Message</key><real>2</real>"
             "</dict></dict>"),
         200},
        {"deep dictionaries", "/notices.plist", deepXml(50000), 200},
        {"deep binary", "/notices.plist", deepBinary(50000), 200},
        {"error status with notices", "/notices.plist", xmlNotices(kTwoNotices), 404},
        {"huge", "/huge.plist", "", 200},
        {"time-out", "/slow.plist", "", 200},
        {"redirect loop", "/loop.plist", "", 200},
        {"TLS failure", "https", "", 200},
        {"refused", "refused", "", 200},
    };
    // Every case ends with no alert and no non-empty notice dictionary, yet the last-check date
    // moves to now, so a failed download still counts as a check. The clock moves two days per
    // case, so the previous case's check never holds this one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pastFirstLaunch();
        serve(c.body, c.status);
        restart();
        // The https case points TLS at the plain-HTTP server and the refused case uses a port with
        // no listener; these two need an address that server.url cannot give.
        if (c.path == "https")
            notices->notificationsPlistURL =
                "https://127.0.0.1:" + std::to_string(server.port()) + "/notices.plist";
        else if (c.path == "refused")
            notices->notificationsPlistURL =
                "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/n";
        else
            notices->notificationsPlistURL = server.url(c.path);
        // Set after restart() because the new client starts from its own time-out; half a second
        // lets the /slow case end without a long wait.
        notices->timeoutSeconds = 0.5;
        clock.advance(2 * kDay);
        launch();
        EXPECT_TRUE(alerts().empty());
        EXPECT_FALSE(notices->notificationsDict().has_value() && !notices->notificationsDict()->empty());
        EXPECT_EQ(env.settings().getDate(RemoteNotices::kLastCheckedKey), clock.now());
        EXPECT_FALSE(notices->currentlyChecking());
    }
    // Frees the /slow handler still held from the time-out case.
    server.release();
}

TEST_F(RemoteNoticesTest, WithoutAnAddressNothingIsEverRequested) {
    // An empty noticesURL leaves notificationsPlistURL unset, and checking then makes no request.
    env.settings().setString("noticesURL", "");
    pastFirstLaunch();
    serve(kTwoNotices);
    restart();
    EXPECT_FALSE(notices->notificationsPlistURL.has_value());
    notices->checkForNotifications();
    notices->waitForDownload();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(RemoteNoticesTest, AtMostOneNoticeAlertPerRun) {
    pastFirstLaunch();
    serve(kTwoNotices);
    // The first alert is answered with Remind Me Later and stays visible. The second check
    // downloads again (two requests) but adds no alert while one is visible.
    env.ui().queueAnswer(AlertButton::Other);
    launch();
    notices->checkForNotifications();
    notices->waitForDownload();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(alerts().size(), 1u);
    EXPECT_TRUE(notices->hasVisibleAlert());
}

TEST_F(RemoteNoticesTest, WaitsForTheMainWindowAndRunsOnTheMainThread) {
    // Work handed to the main thread waits in a queue until drainUntil runs it, so nothing appears
    // while only the test thread runs.
    auto mainThread = std::make_shared<QueuedMainThread>();
    MainThread::setInstance(mainThread);
    pastFirstLaunch();
    serve(kTwoNotices);
    std::atomic<int> asked{0};
    notices->hasMainWindow = [&] { return ++asked > 2; }; // the window appears on the third look
    notices->checkForNotifications();
    EXPECT_TRUE(alerts().empty()); // nothing happens off the main thread
    // drainUntil runs queued work until the alert exists. asked ends at 3, so the client kept
    // looking after two misses and stopped once the window was there.
    mainThread->drainUntil([&] { return !alerts().empty(); });
    EXPECT_EQ(alerts()[0].message, "January");
    EXPECT_EQ(asked.load(), 3);
    EXPECT_FALSE(notices->currentlyChecking());
    // Lets the download finish on the queued main thread before the fixture is torn down.
    mainThread->drainUntil([&] { return !notices->isDownloading(); });
}

TEST_F(RemoteNoticesTest, DebugShowsSeenNoticesAgain) {
    pastFirstLaunch();
    env.settings().setStringList(RemoteNotices::kViewedKey, {"2011-01-05", "2011-02-10"});
    serve(kTwoNotices);
    // Both identifiers are already viewed, so a normal run shows nothing.
    launch();
    EXPECT_TRUE(alerts().empty());
    restart();
    notices->debug = true;
    env.settings().remove(RemoteNotices::kIgnoredKey); // debug skips the first-launch rule too
    EXPECT_TRUE(notices->shouldCheckForNotifications());
    notices->checkForNotifications();
    notices->waitForDownload();
    ASSERT_EQ(alerts().size(), 1u);
    // Debug shows the oldest notice again, and the viewed list starts over with just that one.
    EXPECT_EQ(list(RemoteNotices::kViewedKey), std::vector<std::string>{"2011-01-05"});
}

TEST_F(RemoteNoticesTest, TheDelegateIsAskedAndTold) {
    struct Recorder : RemoteNoticesDelegate {
        std::vector<std::string> calls;
        std::optional<bool> display;
        // Always answers no, so shouldCheckForNotifications is false here even after the first
        // launch.
        std::optional<bool> noticesShouldCheckForNotifications() override { return false; }
        void noticesDidDetectNotifications(const NoticeMap& n) override {
            calls.push_back("detect " + std::to_string(n.size()));
        }
        std::optional<bool> noticesShouldDisplayNotificationWithKey(const std::string& k,
                                                                    const NoticeDetails&) override {
            calls.push_back("display? " + k);
            return display;
        }
        void noticesNotificationsCheckDidFailWithError(const std::string&) override {
            calls.push_back("failed");
        }
        void noticesUserDidViewActionURLForNotificationWithKey(const std::string& k,
                                                               const NoticeDetails&) override {
            calls.push_back("viewed " + k);
        }
    } recorder;
    pastFirstLaunch();
    notices->delegate = &recorder;
    EXPECT_FALSE(notices->shouldCheckForNotifications());
    serve(NoticeSpec{{"n", {{"Title", "T"}, {"Message", "M"}, {"ActionURL", "http://example.invalid/"}}}});
    // Declining keeps n hidden, while leaving the answer unset lets it show, and the default
    // button then reports viewing its address. Junk text reaches the failure hook without a detect
    // call.
    recorder.display = false;
    notices->checkForNotifications();
    notices->waitForDownload();
    EXPECT_TRUE(alerts().empty());
    recorder.display = std::nullopt;
    notices->checkForNotifications();
    notices->waitForDownload();
    serve("junk");
    notices->checkForNotifications();
    notices->waitForDownload();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"detect 1", "display? n", "detect 1", "display? n",
                                                        "viewed n", "failed"}));
}
