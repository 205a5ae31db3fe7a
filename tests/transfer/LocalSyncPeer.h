#pragma once

#include "platform/FileUtil.h"
#include "platform/NamedFailure.h"
#include "store/VTDataManager.h"
#include "transfer/SyncPeer.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::test {

// The handheld played by a file on disk: "downloading" copies it into a temporary file, "uploading"
// copies the temporary file back. Records every line and request, and can cancel or fail on request.
class LocalSyncPeer : public SyncPeer {
public:
    LocalSyncPeer(std::filesystem::path handheldFile, std::filesystem::path tempFile)
        : m_handheld(std::move(handheldFile))
        , m_temp(std::move(tempFile)) {}

    // Cancels from the moment this line has been logged (empty: never).
    std::string cancelAfterLine;
    bool failUpload = false;
    // Runs after every logged line (to break things at a chosen moment).
    std::function<void(const std::string&)> onLine;

    std::vector<std::string> lines;
    std::vector<std::string> requests; // "/lock", "/getdata", "/postdata", "/done", notifications

    void logMessage(const std::string& text) override {
        lines.push_back(text);
        if (!cancelAfterLine.empty() && text == cancelAfterLine) m_cancelled = true;
        if (onLine) onLine(text);
    }
    bool isCancelled() override { return m_cancelled; }
    // The view's cancel button: may be pressed from another thread.
    void cancelNow() { m_cancelled = true; }
    void lockHH() override { requests.push_back("/lock"); }
    std::shared_ptr<VTDataManager> openHHDataManager() override {
        logMessage("Transferring handheld data...");
        lockHH();
        requests.push_back("/getdata");
        std::string error;
        removeFileQuietly(m_temp);
        if (!copyFile(m_handheld, m_temp, &error)) throw NamedFailure("NoTempFile", error);
        logMessage("Opening handheld data...");
        auto dm = VTDataManager::initWithFile(m_temp.string(), false);
        if (!dm) throw NamedFailure("NoHHFile", "Unable to open handheld file data");
        return dm;
    }
    bool putHHFile() override {
        requests.push_back("/postdata");
        if (failUpload) {
            logMessage("Error info: Error putting handheld file\nupload refused\n");
            return false;
        }
        // As the handheld takes an upload: whole, replacing its file in one step.
        const auto staging = m_handheld.string() + ".upload";
        removeFileQuietly(staging);
        return copyFile(m_temp, staging, nullptr) && replaceFile(staging, m_handheld, nullptr);
    }
    bool finishHH() override {
        requests.push_back("/done");
        return true;
    }
    void removeHHFile() override {
        requests.push_back("remove");
        std::error_code ec;
        std::filesystem::remove(m_temp, ec);
    }
    void postOnMainThread(const std::string& name) override { requests.push_back(name); }

private:
    std::filesystem::path m_handheld;
    std::filesystem::path m_temp;
    std::atomic<bool> m_cancelled{false};
};

} // namespace vantrel::test
