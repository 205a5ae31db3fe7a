/*
 * Exercises CurlHttpClient against a loopback server for GET and a raw socket server for POST.
 * Each method returns an HttpResponse whose answered() separates a reply with any status from a
 * transport failure, which has status 0, an empty body and an error text. getToFile streams into a
 * target file and must leave that file untouched when it fails. Its byte cap is checked both
 * against an announced length and during a chunked transfer. The last test covers the replaceable
 * shared instance.
 */
#include "platform/CurlHttpClient.h"
#include "support/LoopbackServer.h"
#include "support/RawHttpServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace vantrel;
using vantrel::test::LoopbackServer;

namespace {

// Every byte value, NULs and a CR LF included, so nothing is lost to text handling.
std::string allBytes(size_t repeat) {
    // allBytes(4), the fixture's payload, is 1024 bytes: each value from 0 to 255 four times.
    std::string out;
    for (size_t r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            out.push_back(static_cast<char>(b));
    return out;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement.
    std::ofstream(p, std::ios::binary) << text;
}

class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() {
        auto& s = server.server();
        s.Get("/bytes", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload, "application/octet-stream");
        });
        // Chunked: no length announced, so only the running count can enforce a cap.
        s.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t, httplib::DataSink& sink) {
                                                 // Eight copies of the 1024-byte payload make 8192
                                                 // bytes, with no length header.
                                                 for (int i = 0; i < 8; ++i)
                                                     sink.write(payload.data(), payload.size());
                                                 sink.done();
                                                 return true;
                                             });
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            server.holdUntilReleased();
            res.set_content("late", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/bytes"); });
        s.Get("/to-file-scheme", [](const httplib::Request&, httplib::Response& res) {
            // Redirects out of http; TransportFailuresComeBackAsErrorsWithoutStatus expects this
            // to fail without a status.
            res.set_redirect("file:///etc/passwd");
        });
        server.start();
    }

    test::TestEnvironment env;
    LoopbackServer server;
    // The /bytes and /chunked handlers read this member; server.start() runs in the constructor
    // body, after every member is built.
    std::string payload = allBytes(4);
    CurlHttpClient client;
};

} // namespace

TEST_F(HttpClientTest, GetReturnsTheBodyByteForByte) {
    const HttpResponse r = client.get(server.url("/bytes"), 5);
    ASSERT_TRUE(r.answered()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, payload);

    // /hop redirects to /bytes, so a same-scheme redirect is followed and yields the final body.
    const HttpResponse redirected = client.get(server.url("/hop"), 5);
    EXPECT_EQ(redirected.status, 200);
    EXPECT_EQ(redirected.body, payload);
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerNotATransportFailure) {
    const HttpResponse r = client.get(server.url("/missing"), 5);
    EXPECT_TRUE(r.answered());
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "not here");
}

TEST(HttpClientPost, SendsTheBodyAndContentTypeExactly) {
    // Large enough that curl would otherwise wait for "100 Continue"; multipart, as the uploads send.
    const std::string body = allBytes(2000);
    // Echoes the received body, so the reply checks the upload end to end; 2000 repeats give
    // 512000 bytes.
    test::RawHttpServer server([](const test::RawRequest& req) {
        return test::RawResponse{200, "text/plain", req.body};
    });
    CurlHttpClient client;
    const HttpResponse r =
        client.post(server.url("/foodpost.php"), "multipart/form-data; boundary=XYZ", body, 5);
    ASSERT_TRUE(r.answered()) << r.error;
    EXPECT_EQ(r.body, body);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/foodpost.php");
    EXPECT_EQ(requests[0].header("Content-Type"), "multipart/form-data; boundary=XYZ");
    // An empty Expect header means the client sent no 100-continue request and the body went
    // straight out.
    EXPECT_EQ(requests[0].header("Expect"), "");
    EXPECT_EQ(requests[0].body, body);
}

TEST(HttpClientPost, AConnectionClosedWithoutAnswerIsAFailure) {
    test::RawHttpServer server([](const test::RawRequest&) {
        test::RawResponse r;
        r.dropConnection = true;
        return r;
    });
    const HttpResponse r = CurlHttpClient().post(server.url("/x"), "text/plain", "hello", 5);
    EXPECT_FALSE(r.answered());
    EXPECT_FALSE(r.error.empty());
}

TEST_F(HttpClientTest, TransportFailuresComeBackAsErrorsWithoutStatus) {
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/"},
        {"redirect loop", server.url("/loop")},
        {"redirect to another scheme", server.url("/to-file-scheme")},
        {"scheme other than http", "file:///etc/passwd"},
        {"TLS with a server that speaks plain HTTP",
         "https://127.0.0.1:" + std::to_string(server.port()) + "/bytes"},
        {"malformed address", "http://[::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = client.get(c.url, 5);
        EXPECT_FALSE(r.answered());
        EXPECT_FALSE(r.error.empty());
        // A transport failure reports status 0 and no body, unlike the 404 above.
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.body.empty());
    }
}

TEST_F(HttpClientTest, ATimeOutEndsTheRequestInTime) {
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = client.get(server.url("/slow"), 0.3);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Released only after timing, so the held handler cannot end the request early.
    server.release();
    EXPECT_FALSE(r.answered());
    EXPECT_FALSE(r.error.empty());
    // Generous bound: it only shows that the time-out, not the server, ended the request.
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(HttpClientTest, GetToFileWritesExactlyTheBody) {
    const auto target = env.path("download.bin");
    // The target first holds longer text, so an exact match proves it was replaced, not
    // overwritten in place.
    writeFile(target, "an older and longer content that must go entirely");
    for (const char* path : {"/bytes", "/chunked"}) {
        SCOPED_TRACE(path);
        const HttpResponse r = client.getToFile(server.url(path), target.string(), 5, 1 << 20);
        ASSERT_TRUE(r.answered()) << r.error;
        // On success the body goes to the file and r.body stays empty.
        EXPECT_TRUE(r.body.empty());
        const std::string expected = std::string(path) == "/bytes" ? payload : [&] {
            std::string all;
            for (int i = 0; i < 8; ++i)
                all += payload;
            return all;
        }();
        EXPECT_EQ(readFile(target), expected);
    }
    // No temporary files remain beside the target; the root lists only the environment's two
    // folders and the download.
    EXPECT_EQ(test::filesIn(env.root()), (std::vector<std::string>{"Documents", "download.bin", "tmp"}));
}

TEST_F(HttpClientTest, ABodyOverTheCapFailsAndLeavesTheFileAsItWas) {
    const auto target = env.path("download.bin");
    writeFile(target, "previous");
    struct Case {
        const char* path;
        std::uint64_t cap;
    } cases[] = {
        {"/bytes", 1000},           // length announced up front
        {"/chunked", 1024 * 8 - 1}, // discovered while streaming
        {"/chunked", 0},
    };
    // The cap is inclusive: 1000 is under the 1024-byte /bytes length, 8191 is one byte under the
    // chunked 8192, and 0 refuses any body. Each failure mentions "larger" and leaves the previous
    // text.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " cap " + std::to_string(c.cap));
        const HttpResponse r = client.getToFile(server.url(c.path), target.string(), 5, c.cap);
        EXPECT_FALSE(r.answered());
        EXPECT_NE(r.error.find("larger"), std::string::npos) << r.error;
        EXPECT_EQ(readFile(target), "previous");
    }
    // A body of exactly the cap is fine.
    const HttpResponse exact = client.getToFile(server.url("/bytes"), target.string(), 5, payload.size());
    EXPECT_TRUE(exact.answered()) << exact.error;
    EXPECT_EQ(readFile(target), payload);
    EXPECT_EQ(test::filesIn(env.root()), (std::vector<std::string>{"Documents", "download.bin", "tmp"}));
}

TEST_F(HttpClientTest, GetToFileIntoAFolderThatDoesNotExistFailsWithoutRequest) {
    const HttpResponse r =
        client.getToFile(server.url("/bytes"), env.path("no/such/file").string(), 5, 1 << 20);
    EXPECT_FALSE(r.answered());
    // The missing folder is found before any connection is made, so the server counts no request.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClientInstance, DefaultsToCurlAndCanBeReplaced) {
    HttpClient& original = HttpClient::instance();
    EXPECT_NE(dynamic_cast<CurlHttpClient*>(&original), nullptr);
    auto mine = std::make_shared<CurlHttpClient>();
    HttpClient::setInstance(mine);
    EXPECT_EQ(&HttpClient::instance(), mine.get());
    // Clearing the instance falls back to a CurlHttpClient again.
    HttpClient::setInstance(nullptr);
    EXPECT_NE(dynamic_cast<CurlHttpClient*>(&HttpClient::instance()), nullptr);
}
