#pragma once

#include "platform/ServiceBrowser.h"
#include "transfer/Pinger.h"
#include "transfer/SyncPeer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class HttpClient;
class VTDataManager;

// The three sync modes of one sync, run on the worker thread.
class SyncModes {
public:
    virtual ~SyncModes() = default;
    virtual void copySync() = 0;
    virtual void copyPCtoHH() = 0;
    virtual void copyHHtoPC() = 0;
};

// A handheld in the "Devices Found" list.
struct SyncDevice {
    std::string name;
    std::vector<ServiceAddress> addresses; // empty until resolved
};

// The sync view without its widgets: discovery, the checks and alerts before a sync, the worker, the
// handheld's four requests, the temporary file, the keep-alive ping and the status log.
class DataTransferViewController final : public SyncPeer, private PingerDelegate {
public:
    enum SyncStatus : std::int32_t { kIdle = 0, kSyncing = 1, kCancelling = 2 };
    enum SyncMode { kMerge = 0, kComputerOverwritesHandheld = 1, kHandheldOverwritesComputer = 2 };

    struct ControlState {
        std::string buttonTitle;
        bool buttonEnabled = true;
        bool optionsEnabled = true; // mode choice and check boxes
        bool progressAnimating = false;
    };

    using DataManagerSource = std::function<std::shared_ptr<VTDataManager>()>;
    using ModesFactory = std::function<std::unique_ptr<SyncModes>(
        std::shared_ptr<VTDataManager> pc, SyncPeer& peer, bool includeRecords, bool includeFoods)>;

    // `openDataManager` gives the application's open data file (none: no sync can start); `http` makes
    // the handheld's requests.
    DataTransferViewController(DataManagerSource openDataManager, ModesFactory modes,
                               std::shared_ptr<HttpClient> http);
    // The modes of the program (window and command line alike): the handheld merge of records and foods.
    static ModesFactory mergeModes();
    ~DataTransferViewController() override;
    DataTransferViewController(const DataTransferViewController&) = delete;
    DataTransferViewController& operator=(const DataTransferViewController&) = delete;

    // --- View life (main thread) ---
    void awakeFromNib(); // browsing starts on the next turn of the main loop
    void startBrowsing();
    void stopBrowsing();
    void setServiceBrowser(std::unique_ptr<ServiceBrowser> browser) { m_browser = std::move(browser); }
    void serviceFound(const std::string& name);
    void serviceResolved(const std::string& name, const std::vector<ServiceAddress>& addresses);
    void serviceRemoved(const std::string& name);
    const std::vector<SyncDevice>& devices() const { return m_devices; }
    // A device known by address alone (the command line's --address).
    void addDevice(SyncDevice device) { m_devices.push_back(std::move(device)); }

    // --- Controls (main thread) ---
    void setSelectedDevices(std::vector<std::size_t> rows) { m_selectedRows = std::move(rows); }
    void setIncludeRecords(bool on) { m_includeRecords = on; }
    void setIncludeFoods(bool on) { m_includeFoods = on; }
    void setSyncMode(int row) { m_syncMode = row; }
    void syncButtonClicked();
    std::int32_t syncStatus() const { return m_syncStatus.load(); }
    ControlState controlState() const;
    const std::string& statusText() const { return m_statusText; }
    // Called on the main thread after each status line and each control state change.
    void setStatusLineHandler(std::function<void(const std::string&)> handler) {
        m_onStatusLine = std::move(handler);
    }
    void setControlStateHandler(std::function<void()> handler) { m_onControlState = std::move(handler); }

    // Waits for the worker to end (the command line, tests). False when it had not ended by then.
    bool waitForSync(double seconds);
    void setPingInterval(double seconds) { m_pingInterval = seconds; }
    // Echo replies received during the last sync (tests, diagnostics).
    int pingReplies() const { return m_pingReplies.load(); }
    void setDownloadLimit(std::uint64_t bytes) { m_downloadLimit = bytes; }
    // Multiplies the requests' time-outs (tests reach them quickly with a small factor).
    void setTimeoutScale(double factor) { m_timeoutScale = factor; }
    const std::string& hhAddress() const { return m_hhAddress; }
    const std::string& hhFile() const { return m_hhFile; }
    // Why browsing could not start or stopped (no discovery daemon...); empty while it runs.
    const std::string& browserError() const { return m_browserError; }

    // --- SyncPeer (worker thread) ---
    void logMessage(const std::string& text) override;
    bool isCancelled() override { return m_syncStatus.load() == kCancelling; }
    void lockHH() override;
    std::shared_ptr<VTDataManager> openHHDataManager() override;
    bool putHHFile() override;
    bool finishHH() override;
    void removeHHFile() override;
    void postOnMainThread(const std::string& notificationName) override;

    // The pieces of the exchange, public for tests.
    static constexpr const char* kBoundary = "-----VT post boundary 212133----";
    static std::string uploadBody(const std::string& fileBytes);
    static std::optional<std::string> makeTempFilename();

private:
    void doTransferThread(SyncMode mode, bool includeRecords, bool includeFoods);
    void appendStatusLine(const std::string& text);
    void replaceStatusLog(const std::string& text);
    void setSyncStatus(SyncStatus status);
    void getHHFile();
    void logErrorInfo(const std::string& name, const std::string& reason);
    std::string url(const std::string& path) const;
    void startPingTimer();
    void stopPingTimer();
    void stopPinging();
    void joinWorker();

    // PingerDelegate
    void pingerDidStart(Pinger& pinger, const sockaddr_in& address) override;
    void pingerDidFail(Pinger& pinger, const std::string& error) override;
    void pingerDidReceivePingResponsePacket(Pinger&, const std::vector<std::uint8_t>&) override {
        ++m_pingReplies;
    }

    DataManagerSource m_openDataManager;
    ModesFactory m_modesFactory;
    std::shared_ptr<HttpClient> m_http;
    std::unique_ptr<ServiceBrowser> m_browser;
    std::string m_browserError;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // posted main-thread work checks it

    std::vector<SyncDevice> m_devices;
    std::vector<std::size_t> m_selectedRows;
    bool m_includeRecords = true;
    bool m_includeFoods = true;
    int m_syncMode = kMerge;
    std::string m_statusText;
    std::function<void(const std::string&)> m_onStatusLine;
    std::function<void()> m_onControlState;

    std::atomic<std::int32_t> m_syncStatus{kIdle};
    std::int32_t m_shownStatus = kIdle; // what the controls last showed (main thread)
    std::thread m_syncThread;
    std::mutex m_doneLock;
    std::condition_variable m_doneChanged;
    bool m_workerDone = true;

    std::shared_ptr<VTDataManager> m_pcDataManager;
    std::string m_hhAddress;
    std::string m_hhFile;
    std::uint64_t m_downloadLimit = 2ull << 30;
    double m_timeoutScale = 1;

    std::unique_ptr<Pinger> m_pinger;
    double m_pingInterval = 10;
    std::atomic<int> m_pingReplies{0};
    std::thread m_pingTimer;
    std::mutex m_pingLock;
    std::condition_variable m_pingWake;
    bool m_pingTimerStop = false;
};

} // namespace vantrel
