#pragma once

// Helpers shared by the GUI tests: waiting on the event loop and a data file with one record of each
// kind on each of the last few days.
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "platform/ScriptedUi.h"
#include "store/VTBPRecord.h"
#include "store/VTDataManager.h"
#include "support/TestEnvironment.h"
#include "transfer/CsvImport.h"

#include <QDate>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace vantrel::test {

// Turns the event loop until `done` holds or `ms` have passed; gives `done()`.
inline bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(10);
    if (!done()) loop.exec();
    return done();
}

// Runs a script in the page and gives its result.
inline QVariant evaluate(QWebEnginePage& page, const QString& script) {
    QVariant result;
    bool finished = false;
    page.runJavaScript(script, [&](const QVariant& v) {
        result = v;
        finished = true;
    });
    waitFor([&] { return finished; }, 20000);
    EXPECT_TRUE(finished) << script.toStdString();
    return result;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Glucose 123 (known number), food, medication, exercise, note and weight on each of the last three days
// (through the CSV import), and one blood pressure reading.
inline std::shared_ptr<VTDataManager> seededDataFile(TestEnvironment& env,
                                                     const std::string& name = "data.vtd") {
    auto dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(name), false);
    EXPECT_TRUE(dm);
    std::string csv = "type,time,value,label,note,category\n";
    for (int day = 1; day <= 3; ++day) {
        const std::string date = QDate::currentDate().addDays(-day).toString("MM/dd/yyyy").toStdString();
        csv += "Glucose," + date + " 7:30 AM,123,,,Breakfast\n";
        csv += "Glucose," + date + " 9:30 PM," + std::to_string(150 + day) + ",,,Bedtime\n";
        csv += "Food," + date + " 8:00 AM,45,,toast,Breakfast\n";
        csv += "Medication," + date + " 8:05 AM,6,Humalog,,Breakfast\n";
        csv += "Exercise," + date + " 5:00 PM,30,Walking,,Dinner\n";
        csv += "Note," + date + " 6:00 PM,,,felt fine,Dinner\n";
        csv += "Weight," + date + " 7:00 AM," + std::to_string(170 + day) + ",,,Breakfast\n";
    }
    const std::string path = env.path(name + ".csv").string();
    writeFile(path, csv);
    ScriptedUi quiet; // the import's own message is not the test's business
    CsvImport import(dm, quiet);
    EXPECT_EQ(import.importFile(path).count, 21);
    VTBPRecord bp;
    bp.setTime(Date{static_cast<double>(QDateTime::currentSecsSinceEpoch() - 86400)});
    bp.setSystolic(121);
    bp.setDiastolic(79);
    bp.setPulse(64);
    EXPECT_TRUE(dm->saveRecord(bp));
    return dm;
}

} // namespace vantrel::test
