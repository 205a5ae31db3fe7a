/*
 * Gives each import test a copy of the default data file opened through VTDataManager, a pinned
 * locale and a counter of reload notifications. Helpers write CSV text to a file, import it
 * through CsvImport with an optional queued dialog answer, and read back row counts, backup names
 * and the last alert. SetUp must run before any helper; TearDown removes the observer and clears
 * the locale so that nothing carries over to the next test.
 */
#pragma once

#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "transfer/CsvImport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vantrel::test {

// A fresh data file in a pinned locale (US English, New York time), a scripted Ui and a counter of
// ReloadData notifications.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Locale::setInstance(std::make_shared<Locale>("en_US", "America/New_York"));
        path = env.copyOfDefaultDatabase("Diary.vtd");
        dm = VTDataManager::initWithFile(path, false);
        ASSERT_TRUE(dm);
        // The token lets TearDown remove this observer, whose lambda captures this; reloads starts
        // at 0 for each test.
        reloadToken = NotificationCenter::instance().addObserver(
            kReloadDataNotification, [this](const std::string&, const std::any&) { ++reloads; });
    }
    void TearDown() override {
        NotificationCenter::instance().removeObserver(reloadToken);
        Locale::setInstance(nullptr);
    }

    std::string writeFile(const std::string& name, const std::string& bytes) {
        const auto p = env.path(name).string();
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    CsvImport::Result importText(const std::string& text, std::optional<AlertButton> answer = std::nullopt) {
        // The answer is queued before the import starts, so that the first dialog the import
        // raises receives it.
        if (answer) env.ui().queueAnswer(*answer);
        CsvImport import(dm, env.ui());
        return import.importFile(writeFile("import.csv", text));
    }
    // The where text is pasted into the SQL as it stands; the default "1" counts every row.
    int count(const std::string& where = "1") {
        return dm->db().intForQuery("SELECT COUNT(*) FROM RecData WHERE " + where);
    }
    std::vector<std::string> backups() { return filesIn(VTDataManager::autoBackupDir()); }
    std::string lastAlertText() {
        return env.ui().alerts().empty() ? std::string() : env.ui().alerts().back().informativeText;
    }
    // A local wall-clock moment in the pinned zone.
    static Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return *Locale::instance().dateFromComponents(y, mo, d, h, mi, s);
    }

    TestEnvironment env;
    std::string path;
    std::shared_ptr<VTDataManager> dm;
    int reloads = 0;
    int reloadToken = 0;
};

} // namespace vantrel::test
