// Times loadRecords of every record of a 100,000-record data file against the sqlite3 shell selecting
// the same columns, and saving 10,000 new records in data-loading mode against the sqlite3 shell
// inserting the same rows in one transaction; then the peak memory of loading all records, measured in
// a fresh process, against the data file's size.
//
//   bench_RecordsBench [RECORDS [RUNS]]
#include "BenchLogbook.h"
#include "BenchSupport.h"
#include "platform/FileServices.h"
#include "platform/Locale.h"
#include "platform/MemorySettings.h"
#include "sql/JulianDay.h"
#include "store/SqlCriteria.h"
#include "store/VTBPRecord.h"
#include "store/VTDataManager.h"
#include "store/VTMealRecord.h"
#include "store/VTRecordKinds.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <random>
#include <string>

using namespace vantrel;
using vantrel::bench::bestOf;
using vantrel::bench::makeRecords;
using vantrel::bench::saveAll;
using vantrel::bench::shell;
namespace fs = std::filesystem;

namespace {

// The query the sqlite3 shell runs in the loading comparison. Its output goes to /dev/null, so
// only the query and the shell's printing are timed.
constexpr const char* kSelect =
    "SELECT RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, Modtime, Source, "
    "AttribArchive, "
    "AttribDelete, AttribNew, AttribPrivate, AttribUpdate FROM RecData ORDER BY TimeField";

// Sets up the process-wide services every data manager here uses. The --peak child process calls
// it again because it starts with none of them.
void setUpWorld(const fs::path& dir) {
    FileServices::setInstance(std::make_shared<FileServices>(
        FileServices::Folders{dir / "docs", dir / "userdata", VANTREL_BUILD_RESOURCE_DIR, dir}));
    Settings::setInstance(std::make_shared<MemorySettings>());
    VTDataManager::setDefaultPrefs();
    Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
}

// The same rows as saveRecord writes them, as one transaction of plain INSERT statements. IDs follow
// on from the file's smallest ones, as ours do.
std::string insertScript(const std::vector<VTRecordPtr>& records, int firstRecID, int firstKey) {
    // One exclusive transaction around every statement, so the shell commits once for all rows.
    std::string sql = "BEGIN EXCLUSIVE TRANSACTION;\n";
    // Each record takes the next lower ID and each meal line the next lower key. For example,
    // firstRecID -5 gives -5, -6, -7.
    int recID = firstRecID, key = firstKey;
    for (const auto& r : records) {
        // The stored value: blood pressure uses packedValue, a meal its rounded carb total (47.6
        // becomes 48), and every other kind value().
        double value = r->value();
        if (auto* bp = dynamic_cast<VTBPRecord*>(r.get())) value = bp->packedValue();
        auto* meal = dynamic_cast<VTMealRecord*>(r.get());
        if (meal) value = std::round(meal->totals()->carbs);
        // {:.17g} prints each double with enough digits to read back the same value. Texts pass
        // through sqlQuoted.
        sql += fmt::format(
            "INSERT INTO RecData (AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate, "
            "CatID, Label, NoteField, RecPos, TimeField, Type, ValueField, RecID, modtime) VALUES "
            "(0, 0, 0, 0, 0, {}, {}, {}, 0, {:.17g}, '{}', {:.17g}, {}, CURRENT_TIMESTAMP);\n",
            r->catID(), sqlQuoted(r->displayLabel().value_or("")), sqlQuoted(r->note()),
            julianDayFromDate(*r->time()), r->typeString(), value, recID);
        // Every line of a meal carries the meal's RecID. The key decreases by one per line.
        if (meal)
            for (const auto& f : meal->foods())
                sql += fmt::format(
                    "INSERT INTO Meals (ParentCat, ChildCat, NDBID, Calories, FatCal, TotFat, SatFat, "
                    "Cholesterol, Sodium, Carbs, Fiber, Sugars, Protein, Reserved1, Reserved2, "
                    "Reserved3, Reserved4, FoodDesc, ServingDesc, Servings, RecID, RecKey) VALUES "
                    "({},{},{},{},{},{},{},{},{},{},{},{},{},0,0,{},0,{},{},{},{},{});\n",
                    f->parentCat, f->childCat, f->ndbID, f->calories, f->fatcal, f->totfat, f->satfat,
                    f->cholesterol, f->sodium, f->carbs, f->fiber, f->sugars, f->protein, f->masterID,
                    sqlQuoted(*f->foodDesc), sqlQuoted(*f->servingDesc), f->servings, recID, key--);
        --recID;
    }
    return sql + "COMMIT TRANSACTION;\n";
}

// Peak resident memory in kB, read from the VmHWM line of /proc/self/status; 0 if there is no such
// line. atol skips the spaces after "VmHWM:" and stops at " kB".
long highWaterKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Child mode: open the file, note the high-water mark, load every record, note it again.
int peakMode(const std::string& file) {
    setUpWorld(fs::path(file).parent_path());
    auto dm = VTDataManager::initWithFile(file, false);
    if (!dm) return 1;
    // The categories are loaded before the first reading, so their memory counts as "before"
    // rather than as records.
    dm->categoryList();
    const long before = highWaterKB();
    const auto records = dm->loadRecords();
    const long after = highWaterKB();
    // One line of three numbers, matching the parent's fscanf.
    std::printf("%ld %ld %zu\n", before, after, records.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Child mode is used only when exactly "--peak FILE" is given.
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return peakMode(argv[2]);
    // Optional positional arguments: the record count (default 100,000), then the runs (default
    // 5).
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int toSave = 10000;
    // A fixed folder name, cleared first.
    const fs::path dir = fs::temp_directory_path() / "vantrel-records-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "docs");
    setUpWorld(dir);

    // The data file, written through saveRecord so that it holds what the program writes.
    const std::string data = (dir / "bench.vtd").string();
    fs::copy_file(fs::path(VANTREL_BUILD_RESOURCE_DIR) / "default.vtd", data);
    // The same seed and start as ReportBench, so equal record counts give the same file there.
    std::mt19937 rng(42);
    const Date start = Date{1262304000.0}; // 2010-01-01
    {
        auto dm = VTDataManager::initWithFile(data, false);
        auto records = makeRecords(total, start, rng);
        saveAll(*dm, records);
        // Half the file has been through a sync and carries a source.
        dm->db().executeUpdate("UPDATE RecData SET source=lower(hex(randomblob(16))) WHERE RecID % 2 = 0");
        // The years spanned are the last record's time minus start, divided by 365.25 days.
        std::printf("data file: %.1f MB, %d records (%.1f years), %d meal lines, %d foods\n",
                    double(fs::file_size(data)) / 1048576.0,
                    dm->db().intForQuery("SELECT COUNT(*) FROM RecData"),
                    records.back()->time()->secondsSince(start) / (365.25 * 86400),
                    dm->db().intForQuery("SELECT COUNT(*) FROM Meals"),
                    dm->db().intForQuery("SELECT COUNT(*) FROM Foods"));
    }

    // 1. Loading every record.
    {
        auto dm = VTDataManager::initWithFile(data, false);
        size_t loaded = 0;
        // Every run loads into the same data manager. loaded keeps the count from the last run.
        const double ours = bestOf(
            runs, [] {}, [&] { loaded = dm->loadRecords().size(); });
        const double sqlite = bestOf(
            runs, [] {}, [&] { shell("sqlite3 '" + data + "' \"" + kSelect + "\" > /dev/null"); });
        std::printf("loadRecords (%zu records): ours %.3f s, sqlite3 shell %.3f s, ratio %.2f\n", loaded,
                    ours, sqlite, ours / sqlite);
    }

    // 2. Saving 10,000 new records in data-loading mode, each run on a fresh copy of the file.
    {
        const std::string copy = (dir / "copy.vtd").string();
        const auto fresh = [&] {
            fs::remove(copy);
            fs::copy_file(data, copy);
        };
        // A different seed, so the new records differ from those already in the file. They start
        // nine 365-day years after start.
        std::mt19937 rng2(7);
        auto records = makeRecords(toSave, start.addingSeconds(86400.0 * 365 * 9), rng2);
        // The next IDs are read from a data manager that is closed before timing. Every fresh copy
        // holds the same data, so the script uses the IDs a manager opened on the copy starts
        // from.
        int firstRecID = 0, firstKey = 0;
        {
            auto dm = VTDataManager::initWithFile(data, false);
            firstRecID = dm->getNewRecID();
            firstKey = dm->getNewMealID();
        }
        const std::string script = (dir / "insert.sql").string();
        std::ofstream(script) << insertScript(records, firstRecID, firstKey);
        // The fresh copy is made untimed in prepare. Opening the data manager is part of the timed
        // job.
        const double ours = bestOf(runs, fresh, [&] {
            auto dm = VTDataManager::initWithFile(copy, false);
            // Every record's ID is reset to 0 before each run, so all runs save the records from
            // the same state.
            for (auto& r : records)
                r->setRecID(0);
            saveAll(*dm, records);
        });
        const double sqlite =
            bestOf(runs, fresh, [&] { shell("sqlite3 '" + copy + "' < '" + script + "'"); });
        std::printf("save %d records in one transaction: ours %.3f s, sqlite3 shell %.3f s, ratio %.2f\n",
                    toSave, ours, sqlite, ours / sqlite);
    }

    // 3. Peak memory of loading every record, in a fresh process.
    {
        // Runs this same executable with --peak, so the peak is measured in a process that has not
        // yet used memory for the earlier tests.
        const std::string cmd = std::string("'") + argv[0] + "' --peak '" + data + "'";
        FILE* p = popen(cmd.c_str(), "r");
        long before = 0, after = 0;
        size_t n = 0;
        // If the child cannot start or fewer than three numbers are read, the program ends with
        // status 1.
        if (!p || std::fscanf(p, "%ld %ld %zu", &before, &after, &n) != 3) return 1;
        pclose(p);
        const double fileMB = double(fs::file_size(data)) / 1048576.0;
        // kB are divided by 1024 to give MB. For example, after 300 MB, before 100 MB and a 50 MB
        // file give ratios of 6.00 (all) and 4.00 (records).
        std::printf(
            "peak memory loading %zu records: %.1f MB in all (%.1f MB before loading, %.1f MB for the "
            "records); file %.1f MB, ratio (all) %.2f, ratio (records) %.2f\n",
            n, after / 1024.0, before / 1024.0, (after - before) / 1024.0, fileMB, after / 1024.0 / fileMB,
            (after - before) / 1024.0 / fileMB);
    }
    fs::remove_all(dir);
    return 0;
}
