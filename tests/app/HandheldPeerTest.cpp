// The handheld peer that the sync tests talk to: its protocol and each of its misbehaviours.
#include "SyncTestSupport.h"
#include "app/DataTransferViewController.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace vantrel {
namespace {

// Each call to start() below replaces m_file and m_peer, so a test that starts several peers in
// turn releases the previous peer object each time and talks only to the newest one.
class HandheldPeer : public ::testing::Test {
protected:
    // Starts the peer over a copy of the starter file with the given misbehaviours; gives its port.
    int start(std::vector<std::string> misbehaviours = {}) {
        // The starter file is copied anew on every start, so each case begins from the same file
        // contents before the peer opens it.
        m_file = m_env.copyOfDefaultDatabase("hh.vtd");
        std::vector<std::string> argv = {VANTREL_HANDHELD_PEER, "--file", m_file};
        // Each misbehaviour becomes its own flag pair: start({"/done:answer:busy"}) gives the
        // arguments peer, --file, path, --misbehave, /done:answer:busy.
        for (auto& m : misbehaviours) {
            argv.push_back("--misbehave");
            argv.push_back(m);
        }
        m_peer = std::make_unique<test::ChildProcess>(argv, m_env.path("peer.log").string());
        // The peer announces its listening port in its output; the wait gives up after 10, and its
        // output is attached to the failure message.
        EXPECT_TRUE(m_peer->waitForOutput("port ", 10)) << m_peer->output();
        const std::string out = m_peer->output();
        // The port is the number just after "port ", which is five characters long; std::stoi
        // stops at the first non-digit, so "port 51234\n" yields 51234.
        return std::stoi(out.substr(out.find("port ") + 5));
    }
    // The timeout is in seconds as a double and is converted to microseconds: 0.3 becomes 300000.
    std::unique_ptr<httplib::Client> client(int port, double timeout = 5) {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_read_timeout(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(timeout)));
        return c;
    }
    // The body and content type come from DataTransferViewController, so the peer receives the
    // same multipart form that the desktop sends.
    httplib::Result upload(httplib::Client& c, const std::string& bytes) {
        return c.Post("/postdata", DataTransferViewController::uploadBody(bytes),
                      std::string("multipart/form-data; boundary=") + DataTransferViewController::kBoundary);
    }

    test::TestEnvironment m_env;
    std::string m_file;
    std::unique_ptr<test::ChildProcess> m_peer;
};

TEST_F(HandheldPeer, ServesTheProtocolAndTakesTheDesktopsUpload) {
    const int port = start();
    auto c = client(port);
    // The file is read before any request, so the comparison is against the contents the peer
    // started with.
    const std::string original = test::readWholeFile(m_file);
    auto lock = c->Get("/lock");
    ASSERT_TRUE(lock);
    auto data = c->Get("/getdata");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->body, original);
    // The desktop's form, byte for byte, is one field "uploaded" holding the file.
    const std::string replacement =
        std::string("SQLite format 3\0", 16) + std::string(5000, '\x01') + "\r\n--";
    // The payload is 16 + 5000 + 4 = 5020 bytes, as the peer's log line below expects. It holds a
    // NUL in its header and ends with "\r\n--", text that could pass for the start of a boundary,
    // and the stored file must still match it byte for byte.
    auto posted = upload(*c, replacement);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    EXPECT_EQ(test::readWholeFile(m_file), replacement);
    auto done = c->Get("/done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->body, "ok");
    // The peer logs one line per request and upload, and they must appear in exactly this order.
    EXPECT_TRUE(
        m_peer->waitForOutput("GET /lock\nGET /getdata\nPOST /postdata\nuploaded 5020 bytes\nGET /done", 5))
        << m_peer->output();
}

// Each block starts a fresh peer with one misbehaviour, written as path:kind or
// path:kind:argument. SCOPED_TRACE names the block in any failure.
TEST_F(HandheldPeer, Misbehaviours) {
    {
        SCOPED_TRACE("html");
        const int port = start({"/getdata:html"});
        auto r = client(port)->Get("/getdata");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 500);
        EXPECT_NE(r->body.find("<html>"), std::string::npos);
    }
    {
        SCOPED_TRACE("answer");
        const int port = start({"/done:answer:busy"});
        auto r = client(port)->Get("/done");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "busy");
    }
    {
        SCOPED_TRACE("empty");
        const int port = start({"/getdata:empty"});
        auto r = client(port)->Get("/getdata");
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->body.empty());
    }
    {
        SCOPED_TRACE("hang");
        const int port = start({"/lock:hang:30"});
        // The peer holds /lock for 30 while the client waits only 0.3, so Get returns an empty
        // result.
        EXPECT_FALSE(client(port, 0.3)->Get("/lock")); // a read time-out
    }
    {
        SCOPED_TRACE("drop");
        const int port = start({"/getdata:drop"});
        auto r = client(port)->Get("/getdata");
        // A dropped connection may show up either as no result or as a truncated body, so both
        // outcomes pass.
        EXPECT_TRUE(!r || r->body.size() < 1024);
    }
    {
        SCOPED_TRACE("endless");
        const int port = start({"/getdata:endless"});
        std::size_t received = 0;
        // The receiver returns false once 8u << 20 = 8388608 bytes have arrived, which makes the
        // client abort the transfer and return an empty result.
        auto r = client(port)->Get("/getdata", [&](const char*, std::size_t n) {
            received += n;
            return received < (8u << 20); // the client gives up; the peer would go on
        });
        EXPECT_FALSE(r);
        EXPECT_GE(received, 8u << 20);
    }
    {
        SCOPED_TRACE("upload dropped midway");
        const int port = start({"/postdata:drop-midway"});
        const std::string before = test::readWholeFile(m_file);
        // This sends a 1 << 20 = 1048576 byte upload that the peer cuts off partway through. The
        // file must still hold the bytes read before, so a partial upload is never written.
        auto r = upload(*client(port), std::string(1 << 20, 'u'));
        EXPECT_TRUE(!r || r->status != 200);
        EXPECT_EQ(test::readWholeFile(m_file), before);
    }
}

// The peer is launched directly rather than through start(). The unknown kind "explode" must be
// named in its output within 5.
TEST_F(HandheldPeer, RefusesUnknownOptions) {
    test::ChildProcess peer({VANTREL_HANDHELD_PEER, "--file", "x", "--misbehave", "/done:explode"},
                            m_env.path("bad.log").string());
    EXPECT_TRUE(peer.waitForOutput("unknown misbehaviour explode", 5));
}

} // namespace
} // namespace vantrel
