/*
 * Test doubles for the sync code. FakeHttpClient serves canned responses looked up by the URL's
 * path and logs every request; its answer table, hooks and log share one mutex, and a hook set
 * with onRequest runs after the request is logged but before its answer is returned. ProtocolModes
 * reduces the three sync modes to the SyncPeer calls each makes, in order, with an optional
 * callback at the midway point. readWholeFile reads a file's bytes for before-and-after
 * comparisons.
 */
#pragma once

#include "app/DataTransferViewController.h"
#include "platform/HttpClient.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "transfer/SyncPeer.h"

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::test {

// An HttpClient that answers from a table by path and records every request.
class FakeHttpClient final : public HttpClient {
public:
    // One logged call: path is the URL from the first '/' after the scheme, method is "GET" or
    // "POST", and contentType and body stay empty for GETs.
    struct Request {
        std::string method;
        std::string path;
        std::string url;
        double timeout = 0;
        std::string contentType;
        std::string body;
    };

    // Answers for a path; unknown paths answer 200 with an empty body.
    void answer(const std::string& path, HttpResponse response) {
        std::lock_guard lock(m_lock);
        m_answers[path] = std::move(response);
    }
    void answer(const std::string& path, const std::string& body) {
        answer(path, HttpResponse{200, body, {}});
    }
    // Status 0 with the given error text, which getToFile passes straight back.
    void fail(const std::string& path, const std::string& error) { answer(path, HttpResponse{0, {}, error}); }
    // Runs before the answer to a path is given (for cancelling mid-request).
    void onRequest(const std::string& path, std::function<void()> hook) {
        std::lock_guard lock(m_lock);
        m_hooks[path] = std::move(hook);
    }

    // Returns a copy taken under the lock, so the caller can read it while requests go on.
    std::vector<Request> requests() const {
        std::lock_guard lock(m_lock);
        return m_requests;
    }
    // Each entry reads "METHOD /path", for example "GET /lock".
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : requests())
            out.push_back(r.method + " " + r.path);
        return out;
    }

    HttpResponse get(const std::string& url, double timeout) override {
        return record("GET", url, timeout, {}, {});
    }
    HttpResponse getToFile(const std::string& url, const std::string& path, double timeout,
                           std::uint64_t maxBytes) override {
        auto response = record("GET", url, timeout, {}, {});
        if (!response.error.empty()) return response;
        // A body longer than maxBytes fails with status 0 and writes nothing; a body of exactly
        // maxBytes passes.
        if (response.body.size() > maxBytes) return HttpResponse{0, {}, "Maximum file size exceeded"};
        // The body goes to the file, truncating any earlier content, and is cleared from the
        // response, so callers must read the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << response.body;
        response.body.clear();
        return response;
    }
    HttpResponse post(const std::string& url, const std::string& contentType, const std::string& body,
                      double timeout) override {
        return record("POST", url, timeout, contentType, body);
    }

private:
    HttpResponse record(const std::string& method, const std::string& url, double timeout,
                        const std::string& contentType, const std::string& body) {
        const std::string path = url.substr(url.find('/', std::string("http://").size()));
        std::function<void()> hook;
        // The answer for a path with no entry: 200, empty body, no error.
        HttpResponse response{200, {}, {}};
        {
            std::lock_guard lock(m_lock);
            m_requests.push_back({method, path, url, timeout, contentType, body});
            if (auto it = m_hooks.find(path); it != m_hooks.end()) hook = it->second;
            if (auto it = m_answers.find(path); it != m_answers.end()) response = it->second;
        }
        // The hook runs after the lock is released, so it may call back into this client, such as
        // answer or requests, without deadlocking on the non-recursive mutex.
        if (hook) hook();
        return response;
    }

    mutable std::mutex m_lock;
    std::map<std::string, HttpResponse> m_answers;
    std::map<std::string, std::function<void()>> m_hooks;
    std::vector<Request> m_requests;
};

// The three modes reduced to their conversation with the handheld, in the order of the protocol. The
// merge itself is tested on its own; here only the transport side counts.
class ProtocolModes final : public SyncModes {
public:
    // The peer is held by reference and must outlive this object; midway may be empty.
    ProtocolModes(SyncPeer& peer, std::function<void(SyncPeer&)> midway)
        : m_peer(peer)
        , m_midway(std::move(midway)) {}

    void copySync() override {
        m_peer.logMessage("Starting sync...");
        auto hh = m_peer.openHHDataManager();
        if (m_midway) m_midway(m_peer);
        hh.reset();
        // putHHFile is skipped once the sync is cancelled, but finishHH and removeHHFile still
        // run.
        if (!m_peer.isCancelled()) m_peer.putHHFile();
        m_peer.logMessage("Cleaning up...");
        m_peer.finishHH();
        m_peer.removeHHFile();
        m_peer.postOnMainThread(kReloadDataNotification);
        m_peer.logMessage("Done.");
    }
    // Unlike copySync, this mode calls lockHH itself before opening the handheld data.
    void copyPCtoHH() override {
        m_peer.lockHH();
        auto hh = m_peer.openHHDataManager();
        if (m_midway) m_midway(m_peer);
        hh.reset();
        if (!m_peer.isCancelled()) m_peer.putHHFile();
        m_peer.finishHH();
        m_peer.removeHHFile();
        m_peer.logMessage("Done.");
    }
    void copyHHtoPC() override {
        // Finishes with the handheld right after opening its data, before the midway callback, and
        // never uploads.
        auto hh = m_peer.openHHDataManager();
        m_peer.finishHH();
        if (m_midway) m_midway(m_peer);
        hh.reset();
        m_peer.removeHHFile();
        m_peer.postOnMainThread(kReloadDataNotification);
        m_peer.logMessage("Done.");
    }

private:
    SyncPeer& m_peer;
    std::function<void(SyncPeer&)> m_midway;
};

// A file that cannot be opened yields an empty string.
inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace vantrel::test
