// Times saveBackup and restoreBackup on a data file of about 50 MB against the plain tools doing the
// same job in the same run: `sqlite3 FILE ".backup COPY"` + `gzip -6 COPY`, and `gunzip` to a file.
// Our backup also rewrites the copy into the Windows format and vacuums it, so it does more work.
#include "BenchSupport.h"
#include "platform/FileServices.h"
#include "platform/MemorySettings.h"
#include "store/VTDataManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

using namespace vantrel;
using vantrel::bench::bestOf;
using vantrel::bench::shell;
namespace fs = std::filesystem;

namespace {

// A realistic log: about eight records a day over many years, every third one a meal of 2 to 5 lines.
void fill(VTDataManager& dm, double targetBytes, const std::string& path) {
    auto& db = dm.db();
    std::mt19937 rng(42);
    const char* types[] = {"Glucose",    "Glucose",  "Glucose", "Food",
                           "Medication", "Exercise", "Note",    "Weight"};
    // Record time in days. It advances by 0.125 per record, so eight records fall on each day.
    double jd = 2451545.0;
    // Record IDs and meal keys both count down from -1. Each new row takes the next lower value,
    // so none repeats during the fill.
    int recId = -1;
    int recKey = -1;
    // The size is checked only between batches of 20,000 records, with loading mode switched off.
    // The file can therefore overshoot the target by up to one batch.
    while (static_cast<double>(fs::file_size(path)) < targetBytes) {
        dm.setDataLoadingMode(true);
        for (int i = 0; i < 20000; ++i, jd += 0.125) {
            // One of eight entries, three of them Glucose. So about 3 records in 8 are glucose and
            // 1 in 8 is Food.
            const char* type = types[rng() % 8];
            // Every record gets the label "mg/dL", a value from 60 to 259 and a category from 0 to
            // 7. About one in four also gets the note.
            db.executeUpdate(
                "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, "
                "AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate, modtime) VALUES "
                "(?, ?, ?, ?, 0, ?, ?, ?, 0, 0, 0, 0, 0, CURRENT_TIMESTAMP)",
                recId, (rng() % 4 == 0) ? "felt a little low after the walk" : "", int(rng() % 8), "mg/dL",
                jd, type, double(60 + rng() % 200));
            if (std::string(type) == "Food") {
                // Two to five lines per meal. Each line carries this record's RecID and its own
                // key.
                const int lines = 2 + static_cast<int>(rng() % 4);
                for (int l = 0; l < lines; ++l)
                    db.executeUpdate(
                        "INSERT INTO Meals (RecKey, RecID, ParentCat, ChildCat, NDBID, Calories, FatCal, "
                        "TotFat, SatFat, Cholesterol, Sodium, Carbs, Fiber, Sugars, Protein, Reserved1, "
                        "Reserved2, Reserved3, Reserved4, FoodDesc, ServingDesc, Servings) VALUES (?, ?, "
                        "1, 0, 1077, 148.8, 71.4, 7.9, 4.6, 24, 105, ?, 0, 12.3, 7.7, 0, 0, 0, 0, "
                        "'Milk, whole, 3.25% milkfat, with added vitamin D', '1 cup', ?)",
                        recKey--, recId, double(rng() % 60), 1.0 + (rng() % 3) * 0.5);
            }
            // The ID is decremented only after the meal lines, so they share the record's ID.
            --recId;
        }
        dm.setDataLoadingMode(false);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Optional positional arguments: the target size in MB (default 50), then the runs per timing
    // (default 3).
    const double targetMB = argc > 1 ? std::atof(argv[1]) : 50.0;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // A fixed folder name, cleared first so a previous run's files can't get in the way.
    const fs::path dir = fs::temp_directory_path() / "vantrel-backup-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "docs");
    FileServices::setInstance(std::make_shared<FileServices>(
        FileServices::Folders{dir / "docs", dir / "userdata", VANTREL_BUILD_RESOURCE_DIR, dir}));
    Settings::setInstance(std::make_shared<MemorySettings>());

    const std::string data = (dir / "bench.vtd").string();
    fs::copy_file(fs::path(VANTREL_BUILD_RESOURCE_DIR) / "default.vtd", data);
    // This data manager stays open for the whole run; both saveBackup and restoreBackup go through
    // it.
    auto dm = VTDataManager::initWithFile(data, false);
    // Converts the target from MB to bytes: 50 becomes 52,428,800.
    fill(*dm, targetMB * 1024 * 1024, data);
    const auto records = dm->db().intForQuery("SELECT COUNT(*) FROM RecData");
    const auto lines = dm->db().intForQuery("SELECT COUNT(*) FROM Meals");
    std::printf("data file: %.1f MB, %d records, %d meal lines, %d foods\n",
                double(fs::file_size(data)) / 1048576.0, records, lines,
                dm->db().intForQuery("SELECT COUNT(*) FROM Foods"));

    const std::string ours = (dir / "ours.vtb").string();
    const std::string copy = (dir / "copy.vtd").string();
    // Nothing to prepare. Each run writes ours again, and a failed backup ends the program with
    // status 1.
    const double tOurBackup = bestOf(
        runs, [] {},
        [&] {
            if (!dm->saveBackup(ours)) std::exit(1);
        });
    const double tPlainBackup = bestOf(
        runs,
        [&] {
            // Removes both outputs of the last run, so each timed run starts without them.
            fs::remove(copy);
            fs::remove(copy + ".gz");
        },
        [&] { shell("sqlite3 '" + data + "' \".backup '" + copy + "'\" && gzip -6 '" + copy + "'"); });
    // The sizes are those of the files left by the last run of each method.
    std::printf("backup:  ours %.3f s (%.1f MB), sqlite3 .backup + gzip -6 %.3f s (%.1f MB), ratio %.2f\n",
                tOurBackup, double(fs::file_size(ours)) / 1048576.0, tPlainBackup,
                double(fs::file_size(copy + ".gz")) / 1048576.0, tOurBackup / tPlainBackup);

    const double tOurRestore = bestOf(
        runs, [] {},
        [&] {
            // Each run restores the same backup into the open data file.
            if (!dm->restoreBackup(ours)) std::exit(1);
        });
    const std::string plainOut = (dir / "plain-restore.vtd").string();
    // gunzip -c leaves the .gz in place, so every run reads the same input.
    const double tPlainRestore = bestOf(
        runs, [] {}, [&] { shell("gunzip -c '" + copy + ".gz' > '" + plainOut + "'"); });
    std::printf("restore: ours %.3f s, gunzip %.3f s, ratio %.2f\n", tOurRestore, tPlainRestore,
                tOurRestore / tPlainRestore);
    // The record count after the restores must equal the count taken right after filling.
    if (dm->db().intForQuery("SELECT COUNT(*) FROM RecData") != records) {
        std::fprintf(stderr, "restore lost records\n");
        return 1;
    }
    // The data manager is released before its folder is deleted.
    dm.reset();
    fs::remove_all(dir);
    return 0;
}
