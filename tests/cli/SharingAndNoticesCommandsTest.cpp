/*
 * Runs vantrel-cli share-food and notices against a RawHttpServer on loopback that answers every
 * request with the fixture's m_reply. Tests change that reply through answer(). Each test writes
 * the settings file through settings() before running the CLI, because the server address and the
 * sharing switch are read from there. storedMasterID() reopens the copied database to see what
 * share-food stored for "Apple pie". The server keeps every request it got, so counting requests
 * shows whether a refusal came before or after going to the network.
 */
#include "CliRunner.h"
#include "sql/SqlConnection.h"
#include "support/RawHttpServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// vantrel-cli share-food and notices against a server of the test's own on loopback.
class CliSharingAndNotices : public ::testing::Test {
protected:
    // Two foods are inserted: "Apple pie" (RecID -1) and the generic name "Food" (RecID -2). The
    // insert does not set Reserved3, and the refusal cases expect it to read 0 afterwards.
    void SetUp() override {
        file = env.copyOfDefaultDatabase("log.vtd");
        SqlConnection db(file);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate(
            "INSERT INTO Foods (RecID, ParentCat, ChildCat, FoodDesc, ServingDesc, Calories, "
            "Reserved1, CatID) VALUES (-1, -1, 0, 'Apple pie', '1 slice', 296, 1, 0), "
            "(-2, -1, 0, 'Food', '', 0, 1, 0)"));
    }
    // Replaces the whole settings file under [General], written atomically. Each call therefore
    // starts from only the lines given, and settings from an earlier case do not carry over.
    void settings(const std::string& lines) {
        fs::create_directories(env.path("config/Vantrel"));
        writeFileAtomically(env.path("config/Vantrel/Vantrel.conf").string(), "[General]\n" + lines);
    }
    // The server's handler copies m_reply under the same mutex, so the next request gets the reply
    // set here.
    void answer(RawResponse r) {
        std::lock_guard lock(m_lock);
        m_reply = std::move(r);
    }
    // Reads Reserved3 of "Apple pie" through a fresh connection, so it sees what the CLI process
    // committed.
    int storedMasterID() {
        SqlConnection db(file);
        EXPECT_TRUE(db.open());
        return db.intForQuery("SELECT Reserved3 FROM Foods WHERE RecID = -1");
    }
    CliResult run(const std::vector<std::string>& args) { return cli.run(args); }

    TestEnvironment env;
    CliRunner cli{env};
    std::string file;
    std::mutex m_lock;
    // The default reply is the number the success test expects to see printed and stored.
    RawResponse m_reply{200, "text/plain", "4711"};
    // The server is declared after m_lock and m_reply. It is therefore built after them and
    // destroyed before them, so its handler never touches a mutex or reply that is gone.
    RawHttpServer server{[this](const RawRequest&) {
        std::lock_guard lock(m_lock);
        return m_reply;
    }};
};

// Wraps dictionary entries in a plist document. The notices tests use date strings as keys, each
// mapping to a Title and a Message.
std::string noticesPlist(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
           "</dict></plist>\n";
}

} // namespace

// The first share sends masterid 0 in its multipart form, then prints and stores the 4711 the
// server answers. The second share sends that stored 4711 back in the same field.
TEST_F(CliSharingAndNotices, ShareFoodPrintsTheSharedNumberAndKeepsIt) {
    settings("shareFoods=true\nfoodSharingServer=" + server.url() + "\n");
    auto r = run({"share-food", file, "Apple pie"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "4711\n");
    EXPECT_EQ(storedMasterID(), 4711);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/foodpost.php");
    EXPECT_NE(server.requests()[0].body.find("name=\"masterid\"\r\n\r\n0\r\n"), std::string::npos);

    r = run({"share-food", file, "Apple pie"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(server.requests().at(1).body.find("name=\"masterid\"\r\n\r\n4711\r\n"), std::string::npos);
}

// Every case must exit with 1 and show its message. The server's request count grows only for
// cases marked requested, and the stored number stays 0. Name, settings and generic-name problems
// are refused before any request. A 500 page and a body without a number fail after one request.
TEST_F(CliSharingAndNotices, ShareFoodRefusals) {
    struct Case {
        const char* name;
        std::string settings;
        std::string food;
        RawResponse reply;
        const char* message;
        bool requested;
    } cases[] = {
        {"unknown name",
         "shareFoods=true\nfoodSharingServer=" + server.url() + "\n",
         "Apple",
         {},
         "no food named",
         false},
        {"names match exactly",
         "shareFoods=true\nfoodSharingServer=" + server.url() + "\n",
         "apple pie",
         {},
         "no food named",
         false},
        {"sharing off",
         "foodSharingServer=" + server.url() + "\n",
         "Apple pie",
         {},
         "shareFoods=true",
         false},
        {"no server", "shareFoods=true\n", "Apple pie", {}, "foodSharingServer", false},
        {"generic name",
         "shareFoods=true\nfoodSharingServer=" + server.url() + "\n",
         "Food",
         {},
         "never shared",
         false},
        {"error page",
         "shareFoods=true\nfoodSharingServer=" + server.url() + "\n",
         "Apple pie",
         {500, "text/html", "<html>500</html>"},
         "status 500",
         true},
        {"no number",
         "shareFoods=true\nfoodSharingServer=" + server.url() + "\n",
         "Apple pie",
         {200, "text/plain", "thanks"},
         "no shared number",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.settings);
        // Cases that never reach the server get a default RawResponse.
        answer(c.reply);
        // Requests pile up over all cases, so the count is compared with its value just before
        // this case.
        const size_t before = server.requests().size();
        const auto r = run({"share-food", file, c.food});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(server.requests().size(), before + (c.requested ? 1 : 0));
        EXPECT_EQ(storedMasterID(), 0);
    }
}

// The first run reports "First launch" and makes no request, even with --check-now. The next run
// fetches the plist and shows the older January notice. A third run finds it "Checked recently"
// and makes no request. --check-now then forces a check. Ignore is refused with 64, and OK is
// recorded, after which February is shown. "later" is also refused with 64.
TEST_F(CliSharingAndNotices, NoticesFollowTheLaunchRulesAndRecordTheAnswer) {
    answer({200, "application/x-plist",
            noticesPlist("<key>2011-02-10</key><dict><key>Title</key><string>February</string>"
                         "<key>Message</key><string>Newer</string></dict>"
                         "<key>2011-01-05</key><dict><key>Title</key><string>January</string>"
                         "<key>Message</key><string>Older</string></dict>")});
    settings("noticesURL=" + server.url("/notices.plist") + "\n");

    auto r = run({"notices", "--check-now"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("First launch"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());

    r = run({"notices"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Title: January\nMessage: Older\nButtons: OK\n");
    EXPECT_EQ(server.requests().size(), 1u);

    r = run({"notices", "--answer", "ok"});
    EXPECT_NE(r.out.find("Checked recently"), std::string::npos);
    EXPECT_EQ(server.requests().size(), 1u);

    r = run({"notices", "--check-now", "--answer", "ignore"});
    EXPECT_EQ(r.exitCode, 64); // an OK-only notice has no Ignore button
    r = run({"notices", "--check-now", "--answer", "ok"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Recorded: ok"), std::string::npos);
    r = run({"notices", "--check-now"});
    EXPECT_NE(r.out.find("Title: February"), std::string::npos);
    EXPECT_EQ(run({"notices", "--answer", "later"}).exitCode, 64);
}

// An invalid noticesIgnoredNotifications value does not stop the command. Without noticesURL it
// reports "No notices address" and exits with 0. With the address, an HTML answer costs one
// request and ends with exit 1 and "could not be read".
TEST_F(CliSharingAndNotices, NoticesWithoutAddressOrWithABadFile) {
    settings("noticesIgnoredNotifications=@Invalid()\n");
    auto r = run({"notices", "--check-now"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("No notices address"), std::string::npos);

    answer({200, "text/html", "<html>Not here</html>"});
    settings("noticesIgnoredNotifications=@Invalid()\nnoticesURL=" + server.url("/notices.plist") + "\n");
    r = run({"notices", "--check-now"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("could not be read"), std::string::npos);
    EXPECT_EQ(server.requests().size(), 1u);
}
