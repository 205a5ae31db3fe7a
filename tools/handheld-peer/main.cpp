// handheld-peer: plays the handheld edition's side of the sync for tests and demos. It serves a data
// file at /lock, /getdata, /postdata (multipart field "uploaded", which replaces the file) and /done
// ("ok"), announces itself with avahi on request, and misbehaves on request so that every failure path
// of the desktop's sync can be reached.
#include "PeerAnnouncer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Printed by --help and after every usage error.
const char* const kUsage = R"(Usage: handheld-peer --file PATH [options]
Serves PATH as the handheld's data file over the sync protocol.

Options:
  --file PATH                the data file served at /getdata and replaced by /postdata
  --host ADDRESS             address to listen on (default 127.0.0.1)
  --port N                   port to listen on (default: any free port)
  --announce NAME            announce "_vantrel._tcp" under NAME with avahi (needs a running daemon)
  --misbehave PATH:KIND[:ARG]
                             misbehave on PATH (/lock, /getdata, /postdata, /done); repeatable. KIND:
                               delay:S      answer S seconds late
                               hang[:S]     answer only after S seconds (default 3600): a time-out
                               drop         send the headers, then close the connection
                               drop-midway  send half of the body (or read half the upload), then close
                               html         an HTML error page with status 500
                               endless      a body that never ends
                               empty        an empty body
                               answer:TEXT  TEXT instead of the usual answer
  --help                     this text

Prints "port N" when it listens, then one line per request ("GET /lock") and per upload
("uploaded N bytes"). Stops on SIGINT or SIGTERM.
)";

// kind is one of the names main accepts; arg is the text after the second colon, or empty when
// there is none.
struct Misbehaviour {
    std::string kind;
    std::string arg;
};

// httplib can run handlers on several threads, and the lock keeps each printed line whole.
std::mutex g_outputLock;

void say(const std::string& line) {
    std::lock_guard lock(g_outputLock);
    // std::endl flushes, so a process reading the output sees each line as soon as it is written.
    std::cout << line << std::endl;
}

// Reads the whole file on every call, so an upload is what the next /getdata serves.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes the bytes to PATH.upload and then renames that over PATH, so a failed write leaves the
// served file as it was. Returns false when the flush or the rename fails.
bool replaceFile(const std::string& path, const std::string& bytes) {
    const std::string staging = path + ".upload";
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(staging, path, ec);
    return !ec;
}

// Ends at once, even while a request sleeps in a misbehaviour; the discovery daemon withdraws the
// announcement when our connection to it goes.
void onSignal(int) {
    // std::_Exit may be called from a signal handler and runs no destructors or atexit handlers.
    std::_Exit(0);
}

class Peer {
public:
    // The misbehaviour map is only read after construction, so concurrent handlers share it
    // without a lock.
    Peer(std::string file, std::map<std::string, Misbehaviour> misbehaviours)
        : m_file(std::move(file))
        , m_misbehaviours(std::move(misbehaviours)) {}

    // The three GET routes go through serve. /postdata uses the content-reader form, so upload can
    // stop reading partway through the body.
    void install(httplib::Server& server) {
        server.Get("/lock", [this](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, [](httplib::Response& r) { r.set_content("ok", "text/plain"); });
        });
        server.Get("/getdata", [this](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, [this](httplib::Response& r) {
                r.set_content(readFile(m_file), "application/octet-stream");
            });
        });
        server.Get("/done", [this](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, [](httplib::Response& r) { r.set_content("ok", "text/plain"); });
        });
        server.Post("/postdata", [this](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) { upload(req, res, reader); });
    }

private:
    // The pointer stays valid because the map never changes after construction.
    const Misbehaviour* misbehaviourFor(const std::string& path) const {
        auto it = m_misbehaviours.find(path);
        return it == m_misbehaviours.end() ? nullptr : &it->second;
    }

    // Applies the path's misbehaviour; true when it has produced the answer itself.
    bool misbehave(const std::string& path, httplib::Response& res, std::size_t bodySize) {
        const Misbehaviour* m = misbehaviourFor(path);
        if (!m) return false;
        if (m->kind == "delay") {
            // atof gives 0 for text that is not a number. After the wait, false lets the normal
            // answer follow.
            std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(m->arg.c_str())));
            return false;
        }
        if (m->kind == "hang") {
            std::this_thread::sleep_for(
                std::chrono::duration<double>(m->arg.empty() ? 3600 : std::atof(m->arg.c_str())));
            return false;
        }
        if (m->kind == "drop") {
            // Content-Length promises 1024 bytes, but the provider fails on its first call, so
            // only the headers go out before the connection closes.
            res.set_content_provider(1024, "application/octet-stream",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return true;
        }
        if (m->kind == "drop-midway") {
            // Example: for a 10000-byte file the header says 10000, one call writes 5000 filler
            // bytes, and the next call (offset 5000) fails. Sizes under 2 become 1024 so that the
            // half is never empty.
            const std::size_t total = bodySize < 2 ? 1024 : bodySize;
            res.set_content_provider(total, "application/octet-stream",
                                     [total](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset >= total / 2) return false;
                                         const std::string half(total / 2, 'x');
                                         return sink.write(half.data(), half.size());
                                     });
            return true;
        }
        if (m->kind == "html") {
            res.status = 500;
            res.set_content(
                "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server "
                "Error</h1></body></html>",
                "text/html");
            return true;
        }
        if (m->kind == "endless") {
            res.set_chunked_content_provider("application/octet-stream",
                                             [](std::size_t, httplib::DataSink& sink) {
                                                 // Built once and shared by every call. Each call
                                                 // writes 64 KiB and never signals the end.
                                                 static const std::string block(64 * 1024, 'z');
                                                 return sink.write(block.data(), block.size());
                                             });
            return true;
        }
        if (m->kind == "empty") {
            res.set_content("", "text/plain");
            return true;
        }
        if (m->kind == "answer") {
            res.set_content(m->arg, "text/plain");
            return true;
        }
        // Unknown kinds give the normal answer, although main already rejects them.
        return false;
    }

    // Logs the request, then works out the body size that drop-midway would halve: the file's
    // length for /getdata, and 2 (the length of "ok") for the other paths.
    template <class Normal> void serve(const httplib::Request& req, httplib::Response& res, Normal normal) {
        say(req.method + " " + req.path);
        const std::size_t size = req.path == "/getdata" ? readFile(m_file).size() : 2;
        if (!misbehave(req.path, res, size)) normal(res);
    }

    // Reads the body first, then applies drop-midway, any other misbehaviour and the checks, and
    // stores the upload only when every check passes.
    void upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        say(req.method + " " + req.path);
        const Misbehaviour* m = misbehaviourFor(req.path);
        const bool midway = m && m->kind == "drop-midway";
        std::size_t expected = 0;
        // Without the header, expected stays 0, so under drop-midway reading stops after the first
        // chunk.
        if (req.has_header("Content-Length")) expected = std::stoul(req.get_header_value("Content-Length"));
        std::string field;
        std::size_t received = 0;
        bool found = false;
        bool whole = true;
        std::string raw;
        if (req.is_multipart_form_data()) {
            whole = reader(
                [&](const httplib::MultipartFormData& file) {
                    // found follows the part being read, so only the bytes of parts named
                    // "uploaded" are appended to field.
                    found = file.name == "uploaded";
                    return true;
                },
                [&](const char* data, std::size_t length) {
                    received += length;
                    if (found) field.append(data, length);
                    // Returning false stops the reader. Example: with Content-Length 8000 and a
                    // first chunk of 4096 bytes, 8192 >= 8000 ends the upload there.
                    return !(midway && received * 2 >= expected);
                });
        } else {
            // A body that is not multipart is drained; found stays false, so it ends in the 400
            // below.
            whole = reader([&](const char* data, std::size_t length) {
                raw.append(data, length);
                return true;
            });
        }
        // The answer promises 1024 bytes and sends none, so the client sees the connection close.
        if (midway) {
            res.set_content_provider(1024, "text/plain",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        // The other kinds apply only after the body is read. delay and hang return false, so the
        // normal processing follows their wait.
        if (misbehave(req.path, res, 2)) return;
        // A client that went away mid-upload must not leave the peer's file cut short.
        if (!whole) {
            res.status = 400;
            res.set_content("incomplete upload", "text/plain");
            return;
        }
        if (!found) {
            res.status = 400;
            res.set_content("no field \"uploaded\"", "text/plain");
            return;
        }
        // On failure the served file is unchanged.
        if (!replaceFile(m_file, field)) {
            res.status = 500;
            res.set_content("could not store the upload", "text/plain");
            return;
        }
        // This is the line the usage text promises, printed only after the file has been replaced.
        say("uploaded " + std::to_string(field.size()) + " bytes");
        res.set_content("ok", "text/plain");
    }

    std::string m_file;
    std::map<std::string, Misbehaviour> m_misbehaviours;
};

// 64 is the sysexits code for a usage error.
int usageError(const std::string& message) {
    std::cerr << "handheld-peer: " << message << "\n\n" << kUsage;
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    std::string file;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string announceName;
    std::map<std::string, Misbehaviour> misbehaviours;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument. A missing one throws, and the catch below turns that, like a
        // bad number from stoi, into a usage error.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        try {
            if (arg == "--help") {
                std::cout << kUsage;
                return 0;
            } else if (arg == "--file") {
                file = value();
            } else if (arg == "--host") {
                host = value();
            } else if (arg == "--port") {
                port = std::stoi(value());
            } else if (arg == "--announce") {
                announceName = value();
            } else if (arg == "--misbehave") {
                const std::string spec = value();
                // Example: "/getdata:delay:2.5" gives path "/getdata", kind "delay" and arg "2.5".
                // "/lock:answer:x:y" keeps "x:y" as the arg, because only the first two colons
                // split the spec.
                const auto first = spec.find(':');
                if (first == std::string::npos) return usageError("--misbehave needs PATH:KIND");
                const auto second = spec.find(':', first + 1);
                Misbehaviour m{spec.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                  : second - first - 1),
                               second == std::string::npos ? "" : spec.substr(second + 1)};
                static const char* const kinds[] = {"delay", "hang",    "drop",  "drop-midway",
                                                    "html",  "endless", "empty", "answer"};
                if (std::find(std::begin(kinds), std::end(kinds), m.kind) == std::end(kinds))
                    return usageError("unknown misbehaviour " + m.kind);
                // A later spec for the same path replaces the earlier one. Paths are not checked
                // against the four routes.
                misbehaviours[spec.substr(0, first)] = m;
            } else {
                return usageError("unknown option " + arg);
            }
        } catch (const std::exception& e) {
            return usageError(e.what());
        }
    }
    if (file.empty()) return usageError("--file is required");
    // Checked before binding, so a missing file ends the program with status 1.
    if (!std::filesystem::is_regular_file(file)) {
        std::cerr << "handheld-peer: no such file: " << file << "\n";
        return 1;
    }

    httplib::Server server;
    Peer peer(file, misbehaviours);
    peer.install(server);
    // Each connection carries one request and is then closed.
    server.set_keep_alive_max_count(1);
    // Port 0 lets the server pick a free port and report it. Either branch gives a negative number
    // on failure.
    const int bound =
        port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        std::cerr << "handheld-peer: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    say("port " + std::to_string(bound));

    PeerAnnouncer announcer;
    // A failed announcement is reported, but serving goes on.
    if (!announceName.empty()) {
        std::string error;
        if (!announcer.announce(announceName, static_cast<std::uint16_t>(bound), error))
            std::cerr << "handheld-peer: not announced (" << error << ")\n";
    }

    // The handlers are installed only here, so a signal that arrives earlier ends the process the
    // default way.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // With SIGPIPE ignored, writing to a connection the client has closed fails the write instead
    // of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Blocks for the rest of the run; the process ends through onSignal.
    server.listen_after_bind();
    return 0;
}
