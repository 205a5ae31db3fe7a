// The maker's notice as a window-modal message box: its buttons, what each answer does to the client's
// memory, and the plain text of the notice.
#include "gui/notices/NoticeAlert.h"

#include "GuiTestSupport.h"
#include "notices/RemoteNotices.h"
#include "platform/RecordingDesktop.h"
#include "platform/Settings.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

namespace vantrel::test {
namespace {

// Each test gets a client configured for the application and wired to an alert parented on a shown
// window, while RecordingDesktop catches any URL that gets opened.
class NoticeAlertTest : public ::testing::Test {
protected:
    // The recording desktop is installed before the client is created, so every URL the notice
    // opens lands in desktop->opened().
    void SetUp() override {
        Desktop::setInstance(desktop);
        window.show();
        notices = RemoteNotices::create();
        notices->configureForApplication();
        alert.install(*notices);
    }
    void TearDown() override { Desktop::setInstance(nullptr); }

    // Shows the notice and presses the button titled `press`; gives the box's texts and buttons.
    struct Seen {
        QString text, informative;
        QStringList buttons;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget* parent = nullptr;
    };
    // The hook copies the box's state before it runs, and a zero timer presses the button once the
    // box's own loop is going. The test relies on the notice being shown and answered before
    // downloadedNotificationsData returns; `key` is the identifier that the answers store.
    Seen present(const NoticeDetails& notice, const QString& press, const std::string& key = "2026-12-01") {
        Seen seen;
        alert.setShowHook([&](QMessageBox& box) {
            seen.text = box.text();
            seen.informative = box.informativeText();
            seen.modality = box.windowModality();
            seen.parent = box.parentWidget();
            for (QAbstractButton* b : box.buttons())
                seen.buttons << b->text();
            // Pressed once the box runs its own loop.
            QTimer::singleShot(0, &box, [&box, press] {
                // The timer is tied to the box, so it is dropped if the box is destroyed first.
                // Buttons are matched by their exact text.
                for (QAbstractButton* b : box.buttons())
                    if (b->text() == press) b->click();
            });
        });
        // Each call offers exactly one notice, stored under `key`.
        notices->setNotificationsDict(NoticeMap{{key, notice}});
        notices->downloadedNotificationsData();
        return seen;
    }
    static std::vector<std::string> listSetting(const char* key) {
        return Settings::instance().getStringList(key);
    }

    TestEnvironment env;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    QWidget window;
    NoticeAlert alert{&window};
    std::shared_ptr<RemoteNotices> notices;
};

TEST_F(NoticeAlertTest, ActionNoticeOffersThreeButtons) {
    const NoticeDetails notice{{"Title", "New version"},
                               {"Message", "Version 2 is out.\n<b>Read</b> more."},
                               {"ActionURL", "https://vantrel.invalid/news"},
                               {"ActionButton", "Read More"}};
    const Seen seen = present(notice, "Read More");
    EXPECT_EQ(seen.text, "New version");
    EXPECT_TRUE(seen.informative.contains("&lt;b&gt;Read&lt;/b&gt;")); // the maker's text, never markup
    // An ActionURL together with an ActionButton gives three buttons: the action, Ignore and
    // Remind Me Later.
    EXPECT_EQ(seen.buttons.size(), 3);
    EXPECT_TRUE(seen.buttons.contains("Read More"));
    EXPECT_TRUE(seen.buttons.contains("Ignore"));
    EXPECT_TRUE(seen.buttons.contains("Remind Me Later"));
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_EQ(seen.parent, &window);
    // Pressing the action both marks the notice as viewed and opens its URL.
    EXPECT_EQ(listSetting(RemoteNotices::kViewedKey), std::vector<std::string>{"2026-12-01"});
    EXPECT_EQ(desktop->opened(), std::vector<std::string>{"https://vantrel.invalid/news"});
}

TEST_F(NoticeAlertTest, AnswersReachTheClient) {
    const NoticeDetails notice{
        {"Title", "Survey"}, {"Message", "Tell us"}, {"ActionURL", "https://vantrel.invalid/s"}};
    present(notice, "Ignore");
    // Ignore records the key as ignored and opens nothing, even though the notice has a URL.
    EXPECT_EQ(listSetting(RemoteNotices::kIgnoredKey), std::vector<std::string>{"2026-12-01"});
    EXPECT_TRUE(desktop->opened().empty());

    // The client shows one notice per run; a new client for the next answer.
    notices = RemoteNotices::create();
    notices->configureForApplication();
    alert.install(*notices);
    const Seen seen = present(notice, "Remind Me Later", "2026-12-02");
    ASSERT_EQ(seen.text, "Survey");
    // Remind Me Later stores, as a date, when the reminder was given.
    EXPECT_TRUE(Settings::instance().getDate(RemoteNotices::kLastRemindedKey).has_value());
}

TEST_F(NoticeAlertTest, PlainNoticeHasOnlyOkAndNeedsTheWindow) {
    const Seen seen = present({{"Title", "Hello"}, {"Message", "Thanks for using Vantrel"}}, "OK");
    // A notice without an ActionURL offers OK alone, and it still counts as viewed.
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    EXPECT_EQ(listSetting(RemoteNotices::kViewedKey), std::vector<std::string>{"2026-12-01"});

    // Once its parent window is hidden, the alert no longer has a window to attach to.
    window.hide();
    EXPECT_FALSE(alert.hasMainWindow());
}

} // namespace
} // namespace vantrel::test
