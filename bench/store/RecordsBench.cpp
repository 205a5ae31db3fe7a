// Times loadRecords of every record of a 100,000-record data file against the sqlite3 shell selecting
// the same columns, and saving 10,000 new records in data-loading mode against the sqlite3 shell
// inserting the same rows in one transaction; then the peak memory of loading all records, measured in
// a fresh process, against the data file's size.
//
//   bench_RecordsBench [RECORDS [RUNS]]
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
using vantrel::bench::shell;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSelect =
    "SELECT RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, Modtime, Source, "
    "AttribArchive, "
    "AttribDelete, AttribNew, AttribPrivate, AttribUpdate FROM RecData ORDER BY TimeField";

void setUpWorld(const fs::path& dir) {
    FileServices::setInstance(std::make_shared<FileServices>(
        FileServices::Folders{dir / "docs", dir / "userdata", VANTREL_BUILD_RESOURCE_DIR, dir}));
    Settings::setInstance(std::make_shared<MemorySettings>());
    VTDataManager::setDefaultPrefs();
    Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
}

// A day of an intensively logging user: glucose many times, meals of 2 to 5 lines, doses, a walk,
// sometimes a note, weight and blood pressure. Records are made as the program makes them.
std::vector<VTRecordPtr> makeRecords(int count, Date start, std::mt19937& rng) {
    const char* notes[] = {"", "", "", "felt a little low after the walk", "sick day", "new sensor"};
    std::vector<VTRecordPtr> out;
    out.reserve(size_t(count));
    Date t = start;
    for (int i = 0; i < count; ++i) {
        t = t.addingSeconds(2400 + rng() % 1200); // about 34 a day
        const int pick = int(rng() % 34);
        VTRecordPtr r;
        if (pick < 20) {
            r = std::make_shared<VTGlucRecord>();
            r->setValue(60 + rng() % 220);
        } else if (pick < 24) {
            auto meal = std::make_shared<VTMealRecord>();
            std::vector<VTFoodItemPtr> lines;
            const int n = 2 + int(rng() % 4);
            for (int l = 0; l < n; ++l) {
                auto f = std::make_shared<VTFoodItem>();
                f->foodDesc = "Milk, whole, 3.25% milkfat, with added vitamin D";
                f->servingDesc = "1 cup";
                f->parentCat = 1;
                f->ndbID = 1077;
                f->calories = 148.8;
                f->carbs = double(rng() % 60);
                f->protein = 7.7;
                f->totfat = 7.9;
                f->servings = 1.0 + (rng() % 3) * 0.5;
                lines.push_back(f);
            }
            meal->setFoods(std::move(lines));
            r = meal;
        } else if (pick < 29) {
            r = std::make_shared<VTMedRecord>();
            r->setLabel(rng() % 2 ? "Insulin" : "Lantus");
            r->setValue(1 + rng() % 20);
        } else if (pick < 30) {
            r = std::make_shared<VTExerciseRecord>();
            r->setValue(10 + rng() % 50);
        } else if (pick < 31) {
            r = std::make_shared<VTNoteRecord>();
        } else if (pick < 32) {
            r = std::make_shared<VTWeightRecord>();
            r->setValue(150 + (rng() % 400) / 10.0);
        } else {
            auto bp = std::make_shared<VTBPRecord>();
            bp->setSystolic(100 + int(rng() % 60));
            bp->setDiastolic(60 + int(rng() % 30));
            bp->setPulse(50 + int(rng() % 50));
            r = bp;
        }
        r->setTime(t);
        r->setCatID(int(rng() % 8));
        r->setNote(notes[rng() % 6]);
        out.push_back(std::move(r));
    }
    return out;
}

void saveAll(VTDataManager& dm, const std::vector<VTRecordPtr>& records) {
    dm.setDataLoadingMode(true);
    for (const auto& r : records)
        if (!dm.saveRecord(*r)) std::exit(1);
    dm.setDataLoadingMode(false);
}

// The same rows as saveRecord writes them, as one transaction of plain INSERT statements. IDs follow
// on from the file's smallest ones, as ours do.
std::string insertScript(const std::vector<VTRecordPtr>& records, int firstRecID, int firstKey) {
    std::string sql = "BEGIN EXCLUSIVE TRANSACTION;\n";
    int recID = firstRecID, key = firstKey;
    for (const auto& r : records) {
        double value = r->value();
        if (auto* bp = dynamic_cast<VTBPRecord*>(r.get())) value = bp->packedValue();
        auto* meal = dynamic_cast<VTMealRecord*>(r.get());
        if (meal) value = std::round(meal->totals()->carbs);
        sql += fmt::format(
            "INSERT INTO RecData (AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate, "
            "CatID, Label, NoteField, RecPos, TimeField, Type, ValueField, RecID, modtime) VALUES "
            "(0, 0, 0, 0, 0, {}, {}, {}, 0, {:.17g}, '{}', {:.17g}, {}, CURRENT_TIMESTAMP);\n",
            r->catID(), sqlQuoted(r->displayLabel().value_or("")), sqlQuoted(r->note()),
            julianDayFromDate(*r->time()), r->typeString(), value, recID);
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
    dm->categoryList();
    const long before = highWaterKB();
    const auto records = dm->loadRecords();
    const long after = highWaterKB();
    std::printf("%ld %ld %zu\n", before, after, records.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return peakMode(argv[2]);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int toSave = 10000;
    const fs::path dir = fs::temp_directory_path() / "vantrel-records-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "docs");
    setUpWorld(dir);

    // The data file, written through saveRecord so that it holds what the program writes.
    const std::string data = (dir / "bench.vtd").string();
    fs::copy_file(fs::path(VANTREL_BUILD_RESOURCE_DIR) / "default.vtd", data);
    std::mt19937 rng(42);
    const Date start = Date{1262304000.0}; // 2010-01-01
    {
        auto dm = VTDataManager::initWithFile(data, false);
        auto records = makeRecords(total, start, rng);
        saveAll(*dm, records);
        // Half the file has been through a sync and carries a source.
        dm->db().executeUpdate("UPDATE RecData SET source=lower(hex(randomblob(16))) WHERE RecID % 2 = 0");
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
        std::mt19937 rng2(7);
        auto records = makeRecords(toSave, start.addingSeconds(86400.0 * 365 * 9), rng2);
        int firstRecID = 0, firstKey = 0;
        {
            auto dm = VTDataManager::initWithFile(data, false);
            firstRecID = dm->getNewRecID();
            firstKey = dm->getNewMealID();
        }
        const std::string script = (dir / "insert.sql").string();
        std::ofstream(script) << insertScript(records, firstRecID, firstKey);
        const double ours = bestOf(runs, fresh, [&] {
            auto dm = VTDataManager::initWithFile(copy, false);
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
        const std::string cmd = std::string("'") + argv[0] + "' --peak '" + data + "'";
        FILE* p = popen(cmd.c_str(), "r");
        long before = 0, after = 0;
        size_t n = 0;
        if (!p || std::fscanf(p, "%ld %ld %zu", &before, &after, &n) != 3) return 1;
        pclose(p);
        const double fileMB = double(fs::file_size(data)) / 1048576.0;
        std::printf(
            "peak memory loading %zu records: %.1f MB in all (%.1f MB before loading, %.1f MB for the "
            "records); file %.1f MB, ratio (all) %.2f, ratio (records) %.2f\n",
            n, after / 1024.0, before / 1024.0, (after - before) / 1024.0, fileMB, after / 1024.0 / fileMB,
            (after - before) / 1024.0 / fileMB);
    }
    fs::remove_all(dir);
    return 0;
}
