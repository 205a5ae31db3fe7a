/*
 * Runs one sync with a handheld found on the local network. A service browser fills the device
 * list through callbacks moved to the main thread. syncButtonClicked checks the selection, the
 * options and the open data file, then starts a worker thread. The worker backs up the computer's
 * data and runs the chosen mode of a SyncModes object built by the factory, and that object calls
 * back through the SyncPeer methods here, which make the handheld's /lock, /getdata, /postdata and
 * /done requests and keep the downloaded copy in a temporary file. A keep-alive pinger with its
 * own timer thread runs during the sync, m_syncStatus is shared by both threads, and m_alive lets
 * queued main-thread work skip a destroyed controller.
 */
#include "DataTransferViewController.h"

#include "platform/FileServices.h"
#include "platform/FileUtil.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NamedFailure.h"
#include "platform/NotificationCenter.h"
#include "platform/Ui.h"
#include "store/VTDataManager.h"
#include "transfer/SyncMerge.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <unistd.h>

namespace vantrel {

namespace {

// Seconds for each handheld request, multiplied by m_timeoutScale where each request is made;
// kResolveTimeout is passed to the service browser's search instead.
constexpr double kLockTimeout = 10;
constexpr double kGetDataTimeout = 10;
constexpr double kPostDataTimeout = 25;
constexpr double kDoneTimeout = 25;
constexpr double kResolveTimeout = 10;

// Appended in this order after every failure message the worker logs, for a named failure and an
// unexpected one alike.
const char* const kAdviceLines[] = {
    "If you're using a firewall, that may be the trouble.\nTry temporarily disabling it or otherwise "
    "unblocking "
    "this program.\n",
    "If that doesn't help, try using the web browser on your handheld.\nThis will reactivate the WiFi "
    "connection "
    "if it's in a power-saving mode.\n",
    "Be sure that you're connected via WiFi and that you can access new web pages.\n",
    "Try closing then reopening the sync window on your handheld.\n",
    "Also, try turning WiFi off and then back on by using the 'Settings' app on your handheld.\n",
};

// The handheld's answer is opened only when it starts like an SQLite file: anything else (an error
// page, an empty body) never reaches the database library.
bool looksLikeDataFile(const std::string& path) {
    // The 16 bytes an SQLite database file begins with, including the final NUL.
    static const char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                     'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    std::ifstream in(path, std::ios::binary);
    char head[16] = {};
    // A file that cannot be opened or is shorter than 16 bytes fails the read and counts as not a
    // data file.
    if (!in.read(head, sizeof head)) return false;
    return std::equal(std::begin(head), std::end(head), std::begin(kHeader));
}

// A response fails only when the client reports an error or no status arrived at all; any HTTP
// status, 404 or 500 included, passes this check.
bool transportFailed(const HttpResponse& response) {
    return !response.error.empty() || response.status == 0;
}

// Falls back to a fixed text when the client gave a zero status but no error text of its own.
std::string transportError(const HttpResponse& response) {
    return response.error.empty() ? std::string("No answer from the handheld") : response.error;
}

} // namespace

namespace {

// The three sync modes over the merge of records and foods.
class MergeModes final : public SyncModes {
public:
    MergeModes(std::shared_ptr<VTDataManager> pc, SyncPeer& peer, SyncOptions options)
        : m_merge(std::move(pc), peer, options) {}
    // Each mode forwards to the SyncMerge built from the computer's data, the peer and the two
    // include flags.
    void copySync() override { m_merge.copySync(); }
    void copyPCtoHH() override { m_merge.copyPCtoHH(); }
    void copyHHtoPC() override { m_merge.copyHHtoPC(); }

private:
    SyncMerge m_merge;
};

} // namespace

// The factory is called once per sync, on the worker thread in doTransferThread, and packs the two
// include flags into SyncOptions.
DataTransferViewController::ModesFactory DataTransferViewController::mergeModes() {
    return [](std::shared_ptr<VTDataManager> pc, SyncPeer& peer, bool includeRecords, bool includeFoods) {
        return std::make_unique<MergeModes>(std::move(pc), peer, SyncOptions{includeRecords, includeFoods});
    };
}

DataTransferViewController::DataTransferViewController(DataManagerSource openDataManager, ModesFactory modes,
                                                       std::shared_ptr<HttpClient> http)
    : m_openDataManager(std::move(openDataManager))
    , m_modesFactory(std::move(modes))
    , m_http(std::move(http)) {}

// A running sync is first marked cancelling, so a worker that checks isCancelled can end sooner
// before the join. The pinger and browser stop next, and resetting m_alive makes every main-thread
// task still queued return without touching this object.
DataTransferViewController::~DataTransferViewController() {
    if (m_syncStatus.load() != kIdle) m_syncStatus.store(kCancelling);
    joinWorker();
    stopPinging();
    if (m_browser) m_browser->stop();
    m_alive.reset();
}

// --- Discovery ---------------------------------------------------------------------------------------

void DataTransferViewController::awakeFromNib() {
    // Posting instead of calling lets the view finish loading first; the weak pointer drops the
    // call if the controller is gone by then.
    m_syncStatus.store(kIdle);
    std::weak_ptr<bool> alive = m_alive;
    MainThread::instance().post([this, alive] {
        if (alive.lock()) startBrowsing();
    });
}

void DataTransferViewController::startBrowsing() {
    if (!m_browser) m_browser = ServiceBrowser::create();
    std::weak_ptr<bool> alive = m_alive;
    // Browser callbacks may arrive on another thread. This wrapper moves the work to the main
    // thread, where m_devices is kept, and drops it once the controller is destroyed.
    auto onMain = [this, alive](std::function<void()> work) {
        MainThread::instance().post([alive, work = std::move(work)] {
            if (alive.lock()) work();
        });
    };
    ServiceBrowser::Callbacks callbacks;
    callbacks.found = [this, onMain](const std::string& name) {
        onMain([this, name] { serviceFound(name); });
    };
    callbacks.resolved = [this, onMain](const std::string& name,
                                        const std::vector<ServiceAddress>& addresses) {
        onMain([this, name, addresses] { serviceResolved(name, addresses); });
    };
    callbacks.removed = [this, onMain](const std::string& name) {
        onMain([this, name] { serviceRemoved(name); });
    };
    callbacks.failed = [this, onMain](const std::string& error) {
        onMain([this, error] { m_browserError = error; });
    };
    // Cleared before each search, so an error from an earlier search is not shown while this one
    // runs.
    m_browserError.clear();
    m_browser->searchForServicesOfType("_vantrel._tcp", "local.", kResolveTimeout, std::move(callbacks));
}

void DataTransferViewController::stopBrowsing() {
    if (m_browser) m_browser->stop();
}

void DataTransferViewController::serviceFound(const std::string& name) {
    Log::infof("Added net service {}", name);
    // A name already listed is not added again, so a repeated "found" keeps the addresses that
    // were already resolved.
    const bool known =
        std::any_of(m_devices.begin(), m_devices.end(), [&](const auto& d) { return d.name == name; });
    if (!known) m_devices.push_back(SyncDevice{name, {}});
}

void DataTransferViewController::serviceResolved(const std::string& name,
                                                 const std::vector<ServiceAddress>& addresses) {
    // Replaces the addresses of every row with that name; a name that was never found is ignored.
    for (auto& device : m_devices)
        if (device.name == name) device.addresses = addresses;
}

void DataTransferViewController::serviceRemoved(const std::string& name) {
    Log::infof("Removed net service {}", name);
    // Only the first row with that name is removed. Example: rows A, B, C with B and C selected;
    // removing B leaves A and C, with the selection {1}, because C's old index 2 shifts down by
    // one.
    for (std::size_t row = 0; row < m_devices.size(); ++row) {
        if (m_devices[row].name != name) continue;
        m_devices.erase(m_devices.begin() + static_cast<std::ptrdiff_t>(row));
        // The selection follows the rows that stay.
        std::vector<std::size_t> kept;
        for (std::size_t selected : m_selectedRows)
            if (selected != row) kept.push_back(selected > row ? selected - 1 : selected);
        m_selectedRows = std::move(kept);
        return;
    }
}

// --- Controls ----------------------------------------------------------------------------------------

DataTransferViewController::ControlState DataTransferViewController::controlState() const {
    // The fields are button title, button enabled, options enabled and progress animating. While
    // syncing the button cancels and the options are locked; while cancelling the button is
    // disabled as well until the worker ends.
    switch (m_syncStatus.load()) {
    case kSyncing:
        return {"Cancel Sync", true, false, true};
    case kCancelling:
        return {"Cancelling...", false, false, true};
    default:
        return {"Sync Now", true, true, false};
    }
}

// The atomic changes at once for both threads. The controls hear of it on the main thread, and
// m_shownStatus takes the status as it stands when that task runs, which syncButtonClicked uses to
// detect a stale click.
void DataTransferViewController::setSyncStatus(SyncStatus status) {
    m_syncStatus.store(status);
    std::weak_ptr<bool> alive = m_alive;
    MainThread::instance().post([this, alive] {
        if (!alive.lock()) return;
        m_shownStatus = m_syncStatus.load();
        if (m_onControlState) m_onControlState();
    });
}

void DataTransferViewController::syncButtonClicked() {
    // When the exchange fails, compare_exchange_strong writes the actual status into this
    // variable, and the checks below read it.
    std::int32_t status = kSyncing;
    // Only a running sync can be cancelled: one that ends at this very moment goes back to idle.
    if (m_syncStatus.compare_exchange_strong(status, kCancelling)) {
        setSyncStatus(kCancelling);
        logMessage("Cancelling...please wait");
        return;
    }
    if (status == kCancelling) return; // the button is disabled until the worker has ended
    // The sync ended between the click and now: the user pressed "Cancel Sync", never "Sync Now", so
    // the click must not start another sync (nothing is asked before a merge).
    if (m_shownStatus != kIdle) return;

    Ui& ui = Ui::instance();
    // Exactly one row must be selected, and it must still be in range of the device list.
    if (m_selectedRows.size() != 1 || m_selectedRows[0] >= m_devices.size()) {
        ui.runAlert(
            {"No device selected",
             "Please select a device to sync with by choosing one device from the \"Devices Found\" list"});
        return;
    }
    if (!m_includeRecords && !m_includeFoods) {
        ui.runAlert(
            {"Nothing to do", "Use the check boxes to include either your records, food database, or both."});
        return;
    }
    // Only the two overwriting modes ask; a merge starts without a question. Cancel is the default
    // button, so anything but the alternate "Proceed" stops here.
    if (m_syncMode == kHandheldOverwritesComputer || m_syncMode == kComputerOverwritesHandheld) {
        Alert ask;
        if (m_syncMode == kHandheldOverwritesComputer) {
            ask.message = "Handheld Overwrites Computer";
            ask.informativeText =
                "Copy the data on your handheld to your computer?\n\nThis will overwrite and "
                "replace the data and/or foods on your computer with what is on your handheld.";
        } else {
            ask.message = "Computer Overwrites Handheld";
            ask.informativeText =
                "Copy the data on your computer to your handheld?\n\nThis will overwrite and "
                "replace the data and/or foods on your handheld with what is on your computer.";
        }
        ask.defaultButton = "Cancel";
        ask.alternateButton = "Proceed";
        if (ui.runAlert(ask).button != AlertButton::Alternate) return;
    }

    // The checks above raise alerts only; from here on the log is replaced and messages go into
    // it.
    replaceStatusLog("Starting sync...");
    const SyncDevice& device = m_devices[m_selectedRows[0]];
    // A device that was found but is not yet resolved has no address.
    if (device.addresses.empty()) {
        logMessage("Unable to locate handheld on network.  Please wait a few seconds and try again.");
        return;
    }
    // The source is asked at click time, so the file open right now is the one that is backed up
    // and merged.
    auto pc = m_openDataManager ? m_openDataManager() : nullptr;
    if (!pc) {
        // Nothing to merge into: a sync never starts without an open data file.
        logMessage("No data file is open.  Open or create a data file, then sync again.");
        return;
    }
    const auto ipv4 =
        std::find_if(device.addresses.begin(), device.addresses.end(), [](const auto& a) { return a.ipv4; });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (ipv4 == device.addresses.end() || ::inet_pton(AF_INET, ipv4->host.c_str(), &address.sin_addr) != 1) {
        logMessage(
            fmt::format("The handheld was found only at {}, which is not an IPv4 address.  The sync needs "
                        "the handheld's IPv4 address.",
                        device.addresses.front().host));
        return;
    }
    // htons puts the port in network byte order, as sockaddr_in requires.
    address.sin_port = htons(ipv4->port);
    joinWorker(); // the previous sync's thread, long finished
    // The worker reads m_pcDataManager and m_hhAddress without a lock. They are written only after
    // the previous worker was joined and before the new thread is created, so the new thread sees
    // these writes.
    m_pcDataManager = std::move(pc);
    m_hhAddress = fmt::format("{}:{}", ipv4->host, ipv4->port);
    logMessage(fmt::format("Handheld found at {}", m_hhAddress));

    // Syncing from here on, so that a second click cancels instead of starting another worker.
    setSyncStatus(kSyncing);
    {
        // Cleared under the lock that waitForSync waits on, so a wait begun after this click never
        // sees the previous sync's "done".
        std::lock_guard lock(m_doneLock);
        m_workerDone = false;
    }
    m_pingReplies = 0;
    // The pinger starts before the worker, and its start callback launches the timer thread.
    m_pinger = Pinger::pingerWithHostAddress(address);
    m_pinger->setDelegate(this);
    m_pinger->start();
    // The mode and flags are copied into the thread, so changing the controls during a sync does
    // not reach the worker.
    m_syncThread = std::thread([this, mode = static_cast<SyncMode>(m_syncMode), records = m_includeRecords,
                                foods = m_includeFoods] { doTransferThread(mode, records, foods); });
}

// Waits up to the given seconds for m_workerDone. On success it joins the thread, which ends
// promptly because setting the flag and notifying are the worker's last steps.
bool DataTransferViewController::waitForSync(double seconds) {
    std::unique_lock lock(m_doneLock);
    if (!m_doneChanged.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_workerDone; }))
        return false;
    lock.unlock();
    joinWorker();
    return true;
}

// Does nothing when there is no thread or it was already joined.
void DataTransferViewController::joinWorker() {
    if (m_syncThread.joinable()) m_syncThread.join();
}

// --- Status log --------------------------------------------------------------------------------------

void DataTransferViewController::logMessage(const std::string& text) {
    // Blocks the calling worker until the main thread has appended the line, which is also what
    // keeps the reference capture of text valid.
    MainThread::instance().runAndWait([&] { appendStatusLine(text); });
}

void DataTransferViewController::appendStatusLine(const std::string& text) {
    // Each line starts with a newline, so the first line appended after replaceStatusLog sits on
    // its own line.
    m_statusText += "\n";
    m_statusText += text;
    if (m_onStatusLine) m_onStatusLine(text);
}

void DataTransferViewController::replaceStatusLog(const std::string& text) {
    m_statusText = text;
    if (m_onStatusLine) m_onStatusLine(text);
}

// --- Worker ------------------------------------------------------------------------------------------

void DataTransferViewController::doTransferThread(SyncMode mode, bool includeRecords, bool includeFoods) {
    // Every failure thrown inside the try is logged with advice, and the cleanup after the
    // handlers runs whether the mode returned or threw.
    try {
        logMessage("Backing up computer data...");
        // Without this copy nothing could bring back the computer's data: no sync goes on without it.
        if (std::string error; !m_pcDataManager->autoBackupWithName("Computer data before sync", &error))
            throw NamedFailure("Unable to back up computer data", error);
        // The factory gets this controller as the SyncPeer, through which the modes reach the
        // handheld.
        auto modes = m_modesFactory(m_pcDataManager, *this, includeRecords, includeFoods);
        // A mode value outside these three runs no transfer, but the cleanup below still runs.
        switch (mode) {
        case kMerge:
            modes->copySync();
            break;
        case kComputerOverwritesHandheld:
            modes->copyPCtoHH();
            break;
        case kHandheldOverwritesComputer:
            modes->copyHHtoPC();
            break;
        }
    } catch (const NamedFailure& failure) {
        // Example: a failed /lock request logs "Error during sync: Error getting handheld file",
        // then the client's error text, then the advice lines.
        std::string text = fmt::format("Error during sync: {}\n{}\n", failure.name, failure.reason);
        for (const char* line : kAdviceLines)
            text += line;
        logMessage(text);
    } catch (const std::exception& failure) {
        // Anything else must still end the sync cleanly instead of taking the application down.
        std::string text = fmt::format("Error during sync: {}\n{}\n", "Unexpected failure", failure.what());
        for (const char* line : kAdviceLines)
            text += line;
        logMessage(text);
    }
    // The order matters. Pinging stops, the temporary file goes and the data manager is released
    // before the status turns idle and m_workerDone becomes true, so a new click or a waitForSync
    // caller finds nothing of this sync still in use.
    stopPinging();
    // A sync that failed before its mode cleaned up must not leave the handheld's data in the
    // temporary folder.
    removeHHFile();
    // Drops this controller's hold on the computer's data file taken at click time.
    m_pcDataManager.reset();
    setSyncStatus(kIdle);
    {
        std::lock_guard lock(m_doneLock);
        m_workerDone = true;
    }
    // Notified after the lock is released; waitForSync rechecks the flag under the lock, so no
    // wake-up is lost.
    m_doneChanged.notify_all();
}

// --- The handheld's requests -------------------------------------------------------------------------

std::string DataTransferViewController::url(const std::string& path) const {
    return "http://" + m_hhAddress + path;
}

void DataTransferViewController::lockHH() {
    // With the default scale of 1 this waits 10 seconds; a scale of 0.1 gives 1 second.
    const auto response = m_http->get(url("/lock"), kLockTimeout * m_timeoutScale);
    if (transportFailed(response))
        throw NamedFailure("Error getting handheld file", transportError(response));
}

void DataTransferViewController::getHHFile() {
    // The body is written to m_hhFile, so openHHDataManager sets that path first; m_downloadLimit
    // is handed to the client with the request.
    const auto response =
        m_http->getToFile(url("/getdata"), m_hhFile, kGetDataTimeout * m_timeoutScale, m_downloadLimit);
    if (transportFailed(response))
        throw NamedFailure("Error getting handheld file", transportError(response));
}

std::optional<std::string> DataTransferViewController::makeTempFilename() {
    // mkstemp replaces the six X's in place and creates the file, so two calls never get the same
    // path. The descriptor is closed at once because only the path is used.
    std::string pattern = (FileServices::instance().tempDir() / "vttemp.XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return pattern;
}

// The steps run in order: lock the handheld, drop any earlier download, create a new temporary
// path, download into it, check the header, open, back up. Any failure throws a NamedFailure, and
// whatever is left in m_hhFile is removed by the worker's cleanup.
std::shared_ptr<VTDataManager> DataTransferViewController::openHHDataManager() {
    logMessage("Transferring handheld data...");
    lockHH();
    removeHHFile();
    auto path = makeTempFilename();
    if (!path)
        throw NamedFailure("NoTempFile", "Unable to create temporary file for downloading handheld data");
    m_hhFile = *path;
    getHHFile();
    logMessage("Opening handheld data...");
    std::shared_ptr<VTDataManager> hh;
    // A failed header check leaves hh empty, which ends in the same failure as a file that opens
    // with format errors.
    if (looksLikeDataFile(m_hhFile)) hh = VTDataManager::initWithFile(m_hhFile, false);
    if (!hh || hh->getFileFormatErrors()) throw NamedFailure("NoHHFile", "Unable to open handheld file data");
    logMessage("Backing up handheld data...");
    logMessage(
        "If necessary, your pre-sync data can be restored by choosing 'Show Automatic Backups' from the "
        "'File' menu");
    if (std::string error; !hh->autoBackupWithName("Handheld data before sync", &error))
        throw NamedFailure("Unable to back up handheld data", error);
    return hh;
}

// Builds a multipart/form-data body with one part, field "uploaded" and filename "file.bin",
// between the opening boundary and the closing boundary with its trailing "--". The 200 extra
// bytes reserved cover the headers and boundaries.
std::string DataTransferViewController::uploadBody(const std::string& fileBytes) {
    std::string body;
    body.reserve(fileBytes.size() + 200);
    body += fmt::format("--{}\r\n", kBoundary);
    body +=
        fmt::format("Content-Disposition: form-data; name=\"{}\"; filename=\"file.bin\"\r\n\r\n", "uploaded");
    body += fileBytes;
    body += fmt::format("\r\n--{}--\r\n", kBoundary);
    return body;
}

void DataTransferViewController::logErrorInfo(const std::string& name, const std::string& reason) {
    logMessage(fmt::format("Error info: {}\n{}\n", name, reason));
}

bool DataTransferViewController::putHHFile() {
    // Sends the current contents of m_hhFile. A missing path, an unreadable file or an empty file
    // returns false with a logged reason instead of throwing; a transport failure does the same.
    const auto bytes = m_hhFile.empty() ? std::nullopt : readFileBytes(m_hhFile);
    if (!bytes || bytes->empty()) {
        logErrorInfo("Error loading handheld file for upload", "Error loading handheld file for upload");
        return false;
    }
    const std::string body = uploadBody(std::string(bytes->begin(), bytes->end()));
    const auto response =
        m_http->post(url("/postdata"), fmt::format("multipart/form-data; boundary={}", kBoundary), body,
                     kPostDataTimeout * m_timeoutScale);
    if (transportFailed(response)) {
        logErrorInfo("Error putting handheld file", transportError(response));
        return false;
    }
    return true;
}

// True only when the handheld answers with the exact body "ok". Any other body returns false
// without a log line, while a transport failure logs first.
bool DataTransferViewController::finishHH() {
    const auto response = m_http->get(url("/done"), kDoneTimeout * m_timeoutScale);
    if (transportFailed(response)) {
        logErrorInfo("Unable to finish sync on handheld.  Sync cancelled or connection lost.",
                     fmt::format("({})", transportError(response)));
        return false;
    }
    return response.body == "ok";
}

// Clearing the path makes a second call do nothing.
void DataTransferViewController::removeHHFile() {
    if (m_hhFile.empty()) return;
    removeFileQuietly(m_hhFile);
    m_hhFile.clear();
}

void DataTransferViewController::postOnMainThread(const std::string& notificationName) {
    // Runs on the main thread and waits, so the notification has been posted before the worker
    // goes on.
    MainThread::instance().runAndWait([&] { NotificationCenter::instance().post(notificationName); });
}

// --- Keep-alive ping ---------------------------------------------------------------------------------

void DataTransferViewController::pingerDidStart(Pinger&, const sockaddr_in&) {
    // The timer thread starts only once the pinger reports that it has started.
    startPingTimer();
}

void DataTransferViewController::pingerDidFail(Pinger&, const std::string& error) {
    Log::infof("ping failed: {}", error);
    {
        // Flags the timer loop to end without joining it here; stopPingTimer, called later from
        // stopPinging, does the join.
        std::lock_guard lock(m_pingLock);
        m_pingTimerStop = true;
    }
    m_pingWake.notify_all();
    // From the reader thread this must not wait for the main thread: the worker may be stopping the
    // pinger (and waiting for this thread) at the same moment.
    std::weak_ptr<bool> alive = m_alive;
    MainThread::instance().post([this, alive] {
        if (alive.lock()) appendStatusLine("Ping failed");
    });
}

void DataTransferViewController::startPingTimer() {
    // A restart stops and joins any earlier timer thread first, so at most one runs.
    stopPingTimer();
    {
        std::lock_guard lock(m_pingLock);
        m_pingTimerStop = false;
    }
    Pinger* pinger = m_pinger.get();
    const auto interval = std::chrono::duration<double>(m_pingInterval);
    // Pings once right away, then once per interval. The lock is released around each send, and
    // the wait wakes early when m_pingTimerStop is set, so a stop takes effect after at most one
    // send instead of a whole interval. With the default 10 s interval, a 25 s sync sends three
    // pings.
    m_pingTimer = std::thread([this, pinger, interval] {
        std::unique_lock lock(m_pingLock);
        while (!m_pingTimerStop) {
            lock.unlock();
            pinger->sendPingWithData();
            lock.lock();
            m_pingWake.wait_for(lock, interval, [&] { return m_pingTimerStop; });
        }
    });
}

void DataTransferViewController::stopPingTimer() {
    {
        std::lock_guard lock(m_pingLock);
        m_pingTimerStop = true;
    }
    m_pingWake.notify_all();
    // Joinable only when a timer was started and not yet joined.
    if (m_pingTimer.joinable()) m_pingTimer.join();
}

void DataTransferViewController::stopPinging() {
    // The timer is joined before the pinger stops, so the timer thread has finished its last send
    // by then.
    stopPingTimer();
    if (m_pinger) m_pinger->stop();
}

} // namespace vantrel
