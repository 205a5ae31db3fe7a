#pragma once

// A small HTTP server on 127.0.0.1 for tests that talk to a server: it records every request it gets
// and answers through the handlers the test installs. Link the test with cpp-httplib.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantrel::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
};

class LoopbackServer {
public:
    LoopbackServer() {
        m_server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(m_lock);
            m_requests.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body});
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
    }
    ~LoopbackServer() {
        release();
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Install handlers first, then start.
    httplib::Server& server() { return m_server; }
    void start() {
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int port() const { return m_port; }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(m_lock);
        return m_requests;
    }
    size_t requestCount() const {
        std::lock_guard lock(m_lock);
        return m_requests.size();
    }

    // For handlers that must hang (time-outs): blocks until release() or the server goes away.
    void holdUntilReleased() {
        std::unique_lock lock(m_lock);
        m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_isReleased; });
    }
    void release() {
        {
            std::lock_guard lock(m_lock);
            m_isReleased = true;
        }
        m_released.notify_all();
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_released;
    bool m_isReleased = false;
    std::vector<RecordedRequest> m_requests;
};

// A loopback port on which nothing listens: connections to it are refused.
inline int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // bound but never listening, and now closed: nothing answers there
    return ntohs(addr.sin_port);
}

} // namespace vantrel::test
