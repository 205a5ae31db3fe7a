/*
 * Serves HTTP on a loopback port chosen by the system, on one background thread that accepts
 * connections one at a time. Each connection is read up to the blank line that ends the headers
 * and then up to Content-Length body bytes. The request is recorded under the lock, then passed to
 * the test's responder, whose answer is written back before the connection closes. requests()
 * hands out a copy of the record, so tests can read it while the thread keeps serving. Destruction
 * sets the stop flag and joins the thread, which notices the flag within one 20 ms poll.
 */
#pragma once

// A minimal HTTP/1.1 server on 127.0.0.1 that records each request's bytes exactly as they came (no
// form parsing) and answers through a function of the test. One request per connection.

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantrel::test {

struct RawRequest {
    std::string method;
    std::string path;
    std::string headers; // the header block as sent, lines separated by CR LF
    std::string body;

    // The value of a header, matched without regard to case; empty when absent.
    std::string header(const std::string& name) const {
        // Walks the header block one CR LF separated line at a time; the last line need not end in
        // CR LF.
        size_t pos = 0;
        while (pos < headers.size()) {
            size_t end = headers.find("\r\n", pos);
            if (end == std::string::npos) end = headers.size();
            const std::string line = headers.substr(pos, end - pos);
            const size_t colon = line.find(':');
            // The colon must sit exactly at the name's length, so "Content-Length" does not match
            // a line "Content-Length-Extra: 5" and matches "content-length: 5" regardless of case.
            if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
                size_t v = colon + 1;
                // Only spaces are skipped after the colon: "Content-Length:  12" yields "12".
                while (v < line.size() && line[v] == ' ')
                    ++v;
                return line.substr(v);
            }
            pos = end + 2;
        }
        return {};
    }
};

struct RawResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    // When set, handle() returns before writing anything, and serve() then closes the socket.
    bool dropConnection = false; // close without answering
};

class RawHttpServer {
public:
    using Responder = std::function<RawResponse(const RawRequest&)>;

    explicit RawHttpServer(Responder responder)
        : m_responder(std::move(responder)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Port 0 in addr lets bind pick a free port, and getsockname reads the chosen one back
        // into addr.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        m_port = ntohs(addr.sin_port);
        // Started in the constructor body, after every member is constructed and m_port is known,
        // because serve() uses them at once.
        m_thread = std::thread([this] { serve(); });
    }
    ~RawHttpServer() {
        // The descriptor is closed only after the join, so serve() never polls a closed socket.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<RawRequest> requests() const {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 20 ms timeout bounds how long serve() takes to see m_stop when no client
            // connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) continue;
            handle(c);
            ::close(c);
        }
    }

    static bool readMore(int c, std::string& buf) {
        pollfd p{c, POLLIN, 0};
        // A peer that sends nothing for five seconds ends the read with false.
        if (::poll(&p, 1, 5000) <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
        return true;
    }

    void handle(int c) {
        std::string buf;
        size_t headerEnd;
        // Reading until the header terminator arrives; a connection that closes or stalls first is
        // dropped unrecorded.
        while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(c, buf)) return;
        RawRequest req;
        const size_t lineEnd = buf.find("\r\n");
        const std::string first = buf.substr(0, lineEnd);
        const size_t s1 = first.find(' '), s2 = first.find(' ', s1 + 1);
        req.method = first.substr(0, s1);
        req.path = first.substr(s1 + 1, s2 - s1 - 1);
        // The header block lies between the request line's CR LF and the blank line, without
        // either.
        req.headers = buf.substr(lineEnd + 2, headerEnd - lineEnd - 2);
        const std::string lengthText = req.header("Content-Length");
        const size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
        // A body cut short by a closed or stalled connection is kept as far as it came: substr
        // clips to what was read.
        while (buf.size() < headerEnd + 4 + length)
            if (!readMore(c, buf)) break;
        req.body = buf.substr(headerEnd + 4, length);
        {
            std::lock_guard lock(m_lock);
            m_requests.push_back(req);
        }
        // The request is recorded before the responder runs, so a responder that drops the
        // connection still leaves it in requests().
        const RawResponse res = m_responder(req);
        if (res.dropConnection) return;
        const std::string out = "HTTP/1.1 " + std::to_string(res.status) +
                                " X\r\nContent-Type: " + res.contentType +
                                "\r\nContent-Length: " + std::to_string(res.body.size()) +
                                "\r\nConnection: close\r\n\r\n" + res.body;
        size_t sent = 0;
        while (sent < out.size()) {
            // MSG_NOSIGNAL turns a peer that has gone away into a failed send instead of SIGPIPE
            // ending the test process.
            const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    Responder m_responder;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<RawRequest> m_requests;
};

} // namespace vantrel::test
