// Feeds arbitrary bytes to the notices file reader, then runs the filtering and the choice of the
// notice to show over what it read, with fresh settings holding seen notices and a version taken from
// the input. Nothing is opened and no alert waits: the desktop records and the alert answers at once.

#include "notices/NoticesPlist.h"
#include "notices/RemoteNotices.h"
#include "platform/MemorySettings.h"
#include "platform/RecordingDesktop.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Desktop::setInstance(std::make_shared<RecordingDesktop>());
        return true;
    }();
    (void)ready;

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first line, when short, is the application version; the whole input is the file.
    const size_t newline = bytes.find('\n');
    const std::string version(newline != std::string_view::npos && newline < 32 ? bytes.substr(0, newline)
                                                                                : "1.10");

    auto settings = std::make_shared<MemorySettings>();
    settings->setStringList(RemoteNotices::kIgnoredKey, {"2011-01-05"});
    settings->setStringList(RemoteNotices::kViewedKey, {"a"});
    Settings::setInstance(settings);

    auto notices = RemoteNotices::create();
    notices->applicationVersion = version;
    notices->showOldestFirst = size % 2 == 0;
    notices->debug = size % 3 == 0;
    notices->showAlert = [](const Alert&) { return std::optional<AlertButton>(AlertButton::Default); };
    notices->setNotificationsDict(NoticesPlist::read(bytes));
    notices->downloadedNotificationsData();
    RemoteNotices::compareVersions(version, std::string(bytes.substr(0, 64)));

    Settings::setInstance(nullptr);
    return 0;
}
