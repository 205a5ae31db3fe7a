// vantrel-cli notices: checks the maker's notices as the application does at launch and prints the
// notice it would show.
#include "CliSupport.h"
#include "notices/RemoteNotices.h"
#include "platform/Settings.h"

#include <cstdio>
#include <map>

namespace vantrel::cli {

namespace {

// answer is already limited to ok, view, ignore or remind by the option's check.
struct NoticesOptions {
    bool checkNow = false;
    std::optional<std::string> answer;
};

int runNotices(const NoticesOptions& o) {
    setUpCliEnvironment();
    auto notices = RemoteNotices::sharedInstance();
    // configureForApplication runs before the address test, since the address is read from the
    // instance afterwards.
    notices->configureForApplication();
    if (!notices->notificationsPlistURL) {
        std::printf("No notices address is configured (setting noticesURL); nothing is checked.\n");
        return 0;
    }
    // Read before shouldCheckForNotifications so that a "no check" answer can be told apart: first
    // launch or a recent check.
    const bool firstLaunch = !Settings::instance().has(RemoteNotices::kIgnoredKey);
    if (!notices->shouldCheckForNotifications(o.checkNow)) {
        if (firstLaunch)
            std::printf("First launch: notices are checked from the next run on.\n");
        else
            std::printf("Checked recently; not checking again yet (--check-now checks anyway).\n");
        return 0;
    }

    bool shown = false;
    std::string refused;
    // Replaces the notice dialog with printing. The title, message and non-empty buttons are
    // printed. With no --answer it answers nothing. ok and view both map to Default. An answer
    // naming a button the notice lacks is stored in refused and also answers nothing.
    notices->showAlert = [&](const Alert& alert) -> std::optional<AlertButton> {
        shown = true;
        std::printf("Title: %s\nMessage: %s\nButtons: %s", alert.message.c_str(),
                    alert.informativeText.c_str(), alert.defaultButton.c_str());
        for (const auto* b : {&alert.alternateButton, &alert.otherButton})
            if (!b->empty()) std::printf(", %s", b->c_str());
        std::printf("\n");
        if (!o.answer) return std::nullopt;
        static const std::map<std::string, AlertButton> kButtons = {{"ok", AlertButton::Default},
                                                                    {"view", AlertButton::Default},
                                                                    {"ignore", AlertButton::Alternate},
                                                                    {"remind", AlertButton::Other}};
        // at() only sees the four keys the option's check allows.
        const AlertButton button = kButtons.at(*o.answer);
        if ((button == AlertButton::Alternate && alert.alternateButton.empty()) ||
            (button == AlertButton::Other && alert.otherButton.empty())) {
            refused = *o.answer;
            return std::nullopt;
        }
        return button;
    };
    // The check may download in the background. waitForDownload holds the command until it ends,
    // so the results below are final.
    notices->checkForNotifications();
    notices->waitForDownload();

    // A missing notices dictionary means the download or parse failed, and the store's error text
    // is reported.
    if (!notices->notificationsDict())
        throw CliError{"the notices could not be read: " + notices->downloadError()};
    if (!shown) {
        std::printf("No notice to show.\n");
        return 0;
    }
    // A refused answer becomes exit 64 after the notice has been printed, and no answer was
    // recorded.
    if (!refused.empty())
        throw CliError{"this notice has no button for --answer " + refused + "; nothing recorded", 64};
    if (o.answer) std::printf("Recorded: %s\n", o.answer->c_str());
    return 0;
}

CliAction setUpNotices(CLI::App& command) {
    auto o = std::make_shared<NoticesOptions>();
    command.add_flag("--check-now", o->checkNow, "check even within the check or remind period");
    command.add_option("--answer", o->answer, "the button to record for the notice shown")
        ->option_text("ok|view|ignore|remind")
        ->check(oneOf({"ok", "view", "ignore", "remind"}));
    command.footer("Examples:\n  vantrel-cli notices --check-now\n  vantrel-cli notices --answer remind");
    return [o] { return runNotices(*o); };
}

const CliRegistration kNotices{
    {"notices",
     "Checks the maker's notices and prints the one the application would show.\n"
     "Honours the check period (a day) and \"Remind Me Later\" unless --check-now; the first run only\n"
     "marks itself. Prints the notice's title, message and buttons, and records the answer given with\n"
     "--answer (view or ok: viewed, opening its address if it has one; ignore; remind: ask again in a\n"
     "day). The address comes from the setting noticesURL; when it is empty nothing is requested.",
     setUpNotices}};

} // namespace

} // namespace vantrel::cli
