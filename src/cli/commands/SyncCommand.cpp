// vantrel-cli sync: the sync window's "Sync Now" from the command line. The same controller runs the
// sync; this file only supplies its controls, answers its questions and prints its status log.
#include "CliCommand.h"
#include "CliSupport.h"
#include "app/DataTransferViewController.h"
#include "platform/HttpClient.h"
#include "platform/MainThread.h"
#include "platform/MappedFile.h"
#include "platform/Md5.h"
#include "platform/TerminalUi.h"
#include "platform/Ui.h"
#include "store/VTDataManager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <mutex>
#include <optional>
#include <sqlite3.h>

namespace vantrel::cli {

namespace {

const char* const kDescription =
    R"(Syncs a data file with the handheld edition over the local network.
Give the handheld by its address (--address, as "vantrel-cli devices" lists it) or by the name it
announces (--device). An automatic backup "Computer data before sync" of FILE is saved first, then:
  --mode merge      (the default) both sides keep their changes: items new on one side are added to
                    the other, items deleted on one side are deleted on the other, and of an item
                    changed on both sides the newer copy wins. The result goes back to the handheld;
                    if it cannot be sent, FILE stays as it was.
  --mode computer   FILE overwrites the handheld: its records (with categories) and its foods replace
                    the handheld's. FILE itself is not changed. Needs --yes.
  --mode handheld   the handheld overwrites FILE: its records (with categories) and its foods replace
                    those in FILE. Needs --yes.
--no-records and --no-foods leave the records or the food database out of the sync.
The status lines are printed as the sync window shows them. Ctrl-C cancels at the sync's next step;
a cancelled merge leaves FILE as it was.
Exit status: 0 done, 1 failed, cancelled or not confirmed by the handheld (the last line says
whether FILE was changed), 2 not a data file, 64 usage, 75 FILE is in use by another program.)";

struct SyncCommandOptions {
    std::string path;
    std::optional<std::string> address;
    std::optional<std::string> device;
    std::string mode = "merge";
    bool noRecords = false;
    bool noFoods = false;
    bool yes = false;
    std::optional<double> timeout;
};

// --- Ctrl-C ----------------------------------------------------------------------------------------------

// SIGINT is blocked in every thread (the threads started later inherit the mask) and taken from the
// pending set by the main thread between two turns of its loop: the cancel then runs where the sync
// window's button would run it, and no request or database call is cut short by the signal.
class InterruptWatch {
public:
    InterruptWatch() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    }
    // The mask stays: a Ctrl-C after the sync has ended is discarded with the process, instead of
    // killing it before it has said how the sync ended.
    bool takeInterrupt() const {
        const timespec now{0, 0};
        return sigtimedwait(&m_set, nullptr, &now) == SIGINT;
    }

private:
    sigset_t m_set;
};

// --- The controller's surroundings ----------------------------------------------------------------------

// The sync window's alerts: the overwrite confirmations are answered by --yes, everything else (the
// store's "Database Error") is printed as the terminal's alerts are.
class CliSyncUi final : public Ui {
public:
    explicit CliSyncUi(bool proceed)
        : m_proceed(proceed) {}

    AlertResult runAlert(const Alert& alert) override {
        const bool confirmation =
            alert.alternateButton == "Proceed" && (alert.message == "Handheld Overwrites Computer" ||
                                                   alert.message == "Computer Overwrites Handheld");
        if (confirmation) return {m_proceed ? AlertButton::Alternate : AlertButton::Default, {}, {}};
        return m_terminal.runAlert(alert);
    }
    std::vector<std::string> runOpenPanel(const FilePanel&) override { return {}; }
    std::optional<std::string> runSavePanel(const FilePanel&) override { return std::nullopt; }
    void revealFolder(const std::string&) override {}
    void setWindowTitle(const std::string&) override {}
    void terminate() override {}

private:
    bool m_proceed;
    TerminalUi m_terminal;
};

// The process's HTTP client, noting how the handheld answered /done: the sync's log does not say when
// the answer was not "ok", and the exit status must.
class DoneWatchingHttpClient final : public HttpClient {
public:
    HttpResponse get(const std::string& url, double timeout) override {
        auto response = HttpClient::instance().get(url, timeout);
        if (url.ends_with("/done")) {
            std::lock_guard lock(m_lock);
            if (!response.answered())
                m_doneProblem = "it could not be reached";
            else if (response.body != "ok")
                m_doneProblem = "it answered \"" + printable(response.body) + "\" instead of \"ok\"";
        }
        return response;
    }
    HttpResponse getToFile(const std::string& url, const std::string& path, double timeout,
                           std::uint64_t maxBytes) override {
        return HttpClient::instance().getToFile(url, path, timeout, maxBytes);
    }
    HttpResponse post(const std::string& url, const std::string& contentType, const std::string& body,
                      double timeout) override {
        return HttpClient::instance().post(url, contentType, body, timeout);
    }
    std::optional<std::string> doneProblem() const {
        std::lock_guard lock(m_lock);
        return m_doneProblem;
    }

private:
    // The answer comes from the network: shown short and without control characters.
    static std::string printable(const std::string& text) {
        std::string out;
        for (char c : text.substr(0, 40))
            out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
        return text.size() > 40 ? out + "..." : out;
    }

    mutable std::mutex m_lock;
    std::optional<std::string> m_doneProblem;
};

// Makes the queue the process's main thread for as long as it lives.
class MainThreadScope {
public:
    explicit MainThreadScope(std::shared_ptr<MainThread> main) { MainThread::setInstance(std::move(main)); }
    ~MainThreadScope() { MainThread::setInstance(nullptr); }
    MainThreadScope(const MainThreadScope&) = delete;
    MainThreadScope& operator=(const MainThreadScope&) = delete;
};

class UiScope {
public:
    explicit UiScope(std::shared_ptr<Ui> ui) { Ui::setInstance(std::move(ui)); }
    ~UiScope() { Ui::setInstance(nullptr); }
    UiScope(const UiScope&) = delete;
    UiScope& operator=(const UiScope&) = delete;
};

// --- Options ---------------------------------------------------------------------------------------------

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

// "HOST:PORT" with a dotted IPv4 address: the sync talks to the handheld over IPv4 only.
Endpoint parseAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    Endpoint e;
    if (colon != std::string::npos) {
        e.host = text.substr(0, colon);
        const std::string port = text.substr(colon + 1);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        in_addr ignored{};
        if (!port.empty() && ec == std::errc() && end == port.data() + port.size() && value >= 1 &&
            value <= 65535 && ::inet_pton(AF_INET, e.host.c_str(), &ignored) == 1) {
            e.port = static_cast<std::uint16_t>(value);
            return e;
        }
    }
    throw CliError{"--address must be an IPv4 address and a port, such as 192.168.1.20:8080 (not \"" + text +
                       "\")",
                   kExitUsage};
}

DataTransferViewController::SyncMode modeRow(const std::string& mode) {
    if (mode == "computer") return DataTransferViewController::kComputerOverwritesHandheld;
    if (mode == "handheld") return DataTransferViewController::kHandheldOverwritesComputer;
    return DataTransferViewController::kMerge;
}

// Everything that needs no file and no network, so that a usage error never changes anything.
void checkUsage(const SyncCommandOptions& o) {
    if (!o.address && !o.device) throw CliError{"give the handheld with --address or --device", kExitUsage};
    if (o.address) parseAddress(*o.address);
    if (o.noRecords && o.noFoods)
        throw CliError{"--no-records and --no-foods together leave nothing to sync", kExitUsage};
    if (o.timeout && (*o.timeout < 0 || *o.timeout > 3600))
        throw CliError{"--timeout must be between 0 and 3600 seconds", kExitUsage};
    if (!o.yes && o.mode == "computer")
        throw CliError{"--mode computer replaces the handheld's data with the data in " + o.path +
                           ": add --yes to go ahead (nothing was changed)",
                       kExitUsage};
    if (!o.yes && o.mode == "handheld")
        throw CliError{"--mode handheld replaces the data in " + o.path +
                           " with the handheld's: add --yes to go ahead (nothing was changed)",
                       kExitUsage};
}

// --- The sync --------------------------------------------------------------------------------------------

// The file's bytes as a digest, to say afterwards whether the sync changed it.
std::optional<Md5::Digest> fileDigest(const std::string& path) {
    MappedFile file;
    if (!file.open(path)) return std::nullopt;
    return Md5::digest(file.bytes());
}

bool isErrorLine(const std::string& line) {
    for (const char* start : {"Error during sync:", "Error info:", "Unable to ", "Undoing unfinished sync",
                              "No data file is open", "The handheld was found only at"})
        if (line.starts_with(start)) return true;
    return false;
}

// A merge or handheld copy writes FILE: it must be writable now, and not locked by another program.
void checkWritable(VTDataManager& dm, const std::string& path) {
    if (dm.canWrite()) return;
    const int code = dm.db().lastErrorCode() & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        throw CliError{path + " is in use by another program; nothing was changed", kExitInUse};
    throw CliError{path + " cannot be written; nothing was changed"};
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// Waits for the announced handheld named `name` (and its address). Gives its row, or none.
std::optional<std::size_t> findDevice(DataTransferViewController& controller, QueuedMainThread& main,
                                      const InterruptWatch& interrupts, const std::string& name,
                                      double seconds, bool& interrupted) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::optional<std::size_t> row;
    controller.startBrowsing();
    main.drainUntil([&] {
        if (interrupts.takeInterrupt()) interrupted = true;
        const auto& devices = controller.devices();
        const auto it =
            std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.name == name; });
        row.reset();
        if (it != devices.end()) row = static_cast<std::size_t>(it - devices.begin());
        const bool resolved = row && !devices[*row].addresses.empty();
        return interrupted || resolved || !controller.browserError().empty() ||
               std::chrono::steady_clock::now() >= until;
    });
    if (!controller.browserError().empty())
        throw CliError{"service discovery is not available: " + controller.browserError()};
    return row;
}

int runSync(const SyncCommandOptions& o) {
    checkUsage(o);
    const InterruptWatch interrupts; // before any thread starts, so that all of them inherit the mask
    setUpCliEnvironment();
    auto dm = openDataFile(o.path);
    // Times in a Windows-format file are local; the handheld's would be merged among them as UTC.
    if (dm->isWindowsFormat())
        throw CliError{o.path + " is in the Windows format: convert it first (vantrel-cli convert)"};
    const auto mode = modeRow(o.mode);
    if (mode != DataTransferViewController::kComputerOverwritesHandheld) checkWritable(*dm, o.path);
    const auto before = fileDigest(o.path);

    auto main = std::make_shared<QueuedMainThread>();
    const MainThreadScope mainScope(main);
    const UiScope uiScope(std::make_shared<CliSyncUi>(o.yes));
    auto http = std::make_shared<DoneWatchingHttpClient>();
    std::vector<std::string> lines;
    bool cancelRequested = false;
    bool finalLineSeen = false; // the worker's last line: it is about to end
    {
        DataTransferViewController controller([dm] { return dm; }, DataTransferViewController::mergeModes(),
                                              http);
        controller.setStatusLineHandler([&](const std::string& line) {
            if (line == "Done." || line.starts_with("Error during sync:")) finalLineSeen = true;
            lines.push_back(line);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
        if (o.address) {
            const Endpoint e = parseAddress(*o.address);
            controller.addDevice({*o.address, {{e.host, e.port, true}}});
            controller.setSelectedDevices({0});
        } else {
            bool interrupted = false;
            const double seconds = o.timeout.value_or(10);
            const auto row = findDevice(controller, *main, interrupts, *o.device, seconds, interrupted);
            if (interrupted) throw CliError{"cancelled before the sync began; nothing was changed"};
            if (!row)
                throw CliError{"no handheld named \"" + *o.device + "\" was found in " +
                               secondsText(seconds) +
                               " seconds (\"vantrel-cli devices\" lists those found); nothing was changed"};
            controller.setSelectedDevices({*row});
        }
        controller.setIncludeRecords(!o.noRecords);
        controller.setIncludeFoods(!o.noFoods);
        controller.setSyncMode(mode);

        controller.syncButtonClicked();
        while (controller.syncStatus() != DataTransferViewController::kIdle) {
            main->drainUntil([&] {
                return controller.syncStatus() == DataTransferViewController::kIdle ||
                       (!cancelRequested && interrupts.takeInterrupt());
            });
            // The window's button, pressed once: later presses would find it disabled. Lines reach us only
            // while we drain, so before the worker's last line it cannot have gone idle, and the press
            // cannot start a second sync instead of cancelling this one.
            if (!cancelRequested && !finalLineSeen &&
                controller.syncStatus() == DataTransferViewController::kSyncing) {
                cancelRequested = true;
                controller.syncButtonClicked();
            }
        }
        controller.waitForSync(3600);
        main->drain();
    }

    const auto has = [&](const char* text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    // "Ping failed" is posted from the pinger's own thread and may come after the last line.
    std::vector<std::string> shown;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(shown),
                 [](const std::string& line) { return line != "Ping failed"; });
    const bool done = !shown.empty() && shown.back() == "Done.";
    const bool failed = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // /done is judged below, with the answers the log does not show.
        return isErrorLine(line) && !line.starts_with("Error info: Unable to finish sync on handheld.");
    });
    // Whether the cancel came before the mode's last test for it.
    bool cancelled = false;
    if (cancelRequested) {
        switch (mode) {
        case DataTransferViewController::kMerge:
            cancelled = has("Undoing unfinished sync...");
            break;
        case DataTransferViewController::kComputerOverwritesHandheld:
            cancelled = !has("Sending data...");
            break;
        case DataTransferViewController::kHandheldOverwritesComputer:
            cancelled = !has("Copying data...");
            break;
        }
    }
    const auto doneProblem = http->doneProblem();
    std::string reason;
    if (cancelled)
        reason = "the sync was cancelled";
    else if (failed || !done)
        reason = "the sync did not finish";
    else if (doneProblem)
        reason = "the handheld did not confirm the end of the sync (" + *doneProblem + ")";
    else
        return 0;
    dm.reset();
    const bool changed = !before || fileDigest(o.path) != before;
    std::fprintf(stderr, "vantrel-cli: %s; %s\n", reason.c_str(),
                 (o.path + (changed ? " was changed by the sync" : " was not changed")).c_str());
    return kExitFailure;
}

CliAction setUpSync(CLI::App& command) {
    auto o = std::make_shared<SyncCommandOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    auto* address = command.add_option("--address", o->address, "the handheld's IPv4 address and port")
                        ->type_name("HOST:PORT");
    auto* device =
        command.add_option("--device", o->device, "the name the handheld announces")->type_name("NAME");
    address->excludes(device);
    command
        .add_option("--mode", o->mode,
                    "merge (default), computer (overwrites handheld) or handheld "
                    "(overwrites computer)")
        ->check(oneOf({"merge", "computer", "handheld"}))
        ->type_name("MODE");
    command.add_flag("--no-records", o->noRecords, "leave the records and categories out");
    command.add_flag("--no-foods", o->noFoods, "leave the food database out");
    command.add_flag("--yes", o->yes, "go ahead with an overwriting mode");
    addNumberOption(command, "--timeout", o->timeout, "seconds to look for the --device (default 10)");
    command.footer("Examples:\n  vantrel-cli sync Log.vtd --address 192.168.1.20:8080\n"
                   "  vantrel-cli sync Log.vtd --device \"My Phone\" --no-foods\n"
                   "  vantrel-cli sync Log.vtd --address 192.168.1.20:8080 --mode handheld --yes");
    return [o] { return runSync(*o); };
}

const CliRegistration kSync{{"sync", kDescription, setUpSync}};

} // namespace

} // namespace vantrel::cli
