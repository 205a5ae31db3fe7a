// Times the CSV import of a 100,000-row file (every importable kind, with a category column) into a
// fresh data file against the sqlite3 shell's ".import --csv" of the same file into a table of the
// same columns; then the peak memory of the import, measured in a fresh process, against the CSV's size.
//
//   bench_ImportBench [ROWS [RUNS]]
#include "BenchSupport.h"
#include "platform/FileServices.h"
#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/MemorySettings.h"
#include "platform/ScriptedUi.h"
#include "store/VTDataManager.h"
#include "transfer/CsvImport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>

using namespace vantrel;
using vantrel::bench::bestOf;
using vantrel::bench::shell;
namespace fs = std::filesystem;

namespace {

// Installs the file, settings, locale and UI singletons this benchmark needs and returns the
// scripted UI that CsvImport answers its alerts through. It runs in the parent and again in the
// peak child, because the child is a new process with none of these instances set.
std::shared_ptr<ScriptedUi> setUpWorld(const fs::path& dir) {
    FileServices::setInstance(std::make_shared<FileServices>(
        FileServices::Folders{dir / "docs", dir / "userdata", VANTREL_BUILD_RESOURCE_DIR, dir}));
    Settings::setInstance(std::make_shared<MemorySettings>());
    VTDataManager::setDefaultPrefs();
    Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
    auto ui = std::make_shared<ScriptedUi>();
    Ui::setInstance(ui);
    return ui;
}

// A logbook export: mostly glucose, then meals, doses, walks, notes and weights, about 34 a day.
void writeCsv(const std::string& path, int rows) {
    // A fixed seed gives the same CSV on every run, so timings are compared over identical input.
    std::mt19937 rng(42);
    const char* categories[] = {"Breakfast", "Lunch", "Dinner",          "Bedtime",
                                "Night",     "Snack", "Before exercise", "After exercise"};
    const char* notes[] = {"", "", "", "felt a little low after the walk", "sick day, \"flu\"", "new sensor"};
    std::ofstream out(path, std::ios::binary);
    out << "type,time,value,label,note,category\n";
    double t = 1262304000.0;
    for (int i = 0; i < rows; ++i) {
        // Each row is 2400 to 3599 seconds after the previous one, so times strictly increase.
        t += 2400 + rng() % 1200;
        const auto secs = static_cast<std::time_t>(t);
        std::tm tm{};
        gmtime_r(&secs, &tm);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        // pick is 0 to 33: 0–19 stay glucose, 20–24 food, 25–29 medication, 30 exercise, 31 note
        // and 32–33 weight. The glucose value is drawn before the branch even when it is replaced,
        // so the random sequence does not depend on the kind chosen.
        const int pick = int(rng() % 34);
        std::string type = "Glucose", value = std::to_string(60 + rng() % 220), label = "mg/dL";
        if (pick >= 20 && pick < 25)
            type = "Food", value = std::to_string(rng() % 90), label = "";
        else if (pick >= 25 && pick < 30)
            type = "Medication", value = std::to_string(1 + rng() % 20), label = "Lantus";
        else if (pick == 30)
            type = "Exercise", value = "30", label = "Walk";
        else if (pick == 31)
            type = "Note", value = "", label = "";
        else if (pick >= 32)
            type = "Weight", value = fmt::format("{:.1f}", 150 + (rng() % 400) / 10.0), label = "lb";
        std::string note = notes[rng() % 6];
        // CSV quoting: a note with a quote or comma is wrapped in quotes with inner quotes
        // doubled, so sick day, "flu" is written as "sick day, ""flu""".
        if (note.find('"') != std::string::npos || note.find(',') != std::string::npos) {
            std::string q = "\"";
            for (char c : note)
                q += c == '"' ? std::string("\"\"") : std::string(1, c);
            note = q + "\"";
        }
        out << type << ',' << when << ',' << value << ',' << label << ',' << note << ','
            << categories[rng() % 8] << '\n';
    }
}

// Reads the process's peak resident size in kB from the VmHWM line of /proc/self/status; atol
// skips the spaces after the label. It returns 0 when the line is missing.
long highWaterKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Child mode: import the CSV into the data file and print the high-water marks before and after.
int peakMode(const std::string& data, const std::string& csv) {
    auto ui = setUpWorld(fs::path(data).parent_path());
    auto dm = VTDataManager::initWithFile(data, false);
    if (!dm) return 1;
    // Loads the category list before the first mark, so its memory counts in the before figure and
    // not in the import's.
    dm->categoryList();
    const long before = highWaterKB();
    const auto result = CsvImport(dm, *ui).importFile(csv);
    // VmHWM only ever rises, so after minus before is how far the import pushed the peak above
    // everything earlier.
    const long after = highWaterKB();
    // The parent reads exactly these three numbers; when opening fails above, nothing is printed
    // and the parent's read fails.
    std::printf("%ld %ld %ld\n", before, after, result.count);
    return result.outcome == CsvImport::Outcome::Imported ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The peak child is this same binary started with exactly three arguments.
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return peakMode(argv[2], argv[3]);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path dir = fs::temp_directory_path() / "vantrel-import-bench";
    // Clears anything left by an earlier run before the folders are made again.
    fs::remove_all(dir);
    fs::create_directories(dir / "docs");
    auto ui = setUpWorld(dir);
    Log::setTerminalEnabled(false);

    const std::string csv = (dir / "records.csv").string();
    writeCsv(csv, rows);
    const std::string data = (dir / "bench.vtd").string();
    const auto fresh = [&] {
        // copy_file refuses an existing target, so the old data file is removed first; userdata is
        // cleared too, so each run starts alike.
        fs::remove(data);
        fs::remove_all(dir / "userdata");
        fs::copy_file(fs::path(VANTREL_BUILD_RESOURCE_DIR) / "default.vtd", data);
    };
    std::printf("CSV: %d rows, %.1f MB; data file %.1f MB before the import\n", rows,
                double(fs::file_size(csv)) / 1048576.0,
                double(fs::file_size(fs::path(VANTREL_BUILD_RESOURCE_DIR) / "default.vtd")) / 1048576.0);

    // 1. The import against the sqlite3 shell. Our time is split at the end of the checking pass and
    //    where the first thousand records have been saved (the backup ended just before).
    double checked = 0, firstSaved = 0;
    long imported = 0;
    const double ours = bestOf(runs, fresh, [&] {
        auto dm = VTDataManager::initWithFile(data, false);
        CsvImport import(dm, *ui);
        const auto t0 = std::chrono::steady_clock::now();
        import.setProgressCallback([&](const CsvImport::Progress& p) {
            const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Progress reports come before any save while checking, and the last one sets checked,
        // which marks the end of the checking pass.
        if (p.rowsTotal > 0 && p.rowsSaved == 0) checked = now;
        if (p.rowsSaved == 1000) firstSaved = now;
    });
    // Keeps the count from the last run; every run imports the same file.
    imported = import.importFile(csv).count;
});
// All TEXT columns under the header's names, so the shell stores each field as read.
const std::string table = "CREATE TABLE Imported (type TEXT, time TEXT, value TEXT, label TEXT, "
                          "note TEXT, category TEXT);";
const double sqlite = bestOf(
    runs,
    [&] {
        fresh();
        shell("sqlite3 '" + data + "' '" + table + "'");
    },
    [&] { shell("sqlite3 '" + data + "' \".import --csv --skip 1 '" + csv + "' Imported\""); });
// Time per thousand after the first thousand; max keeps the divisor at least 1 for 2,000 rows or
// fewer. Example: ours 5.0 s, firstSaved 1.2 s, 100,000 rows gives 3.8 / 99 ≈ 0.038 s.
const double perThousand = (ours - firstSaved) / std::max(1.0, (double(imported) - 1000) / 1000);
// What precedes the first thousand saves, less the checking and the estimated cost of saving one
// thousand: 1.2 − 0.038 − 0.5 ≈ 0.66 s with checked at 0.5 s.
const double backup = firstSaved - perThousand - checked;
std::printf("import %ld rows: ours %.3f s (checking %.3f s, automatic backup about %.3f s, saving about "
            "%.3f s), sqlite3 shell %.3f s, ratio %.2f (%.2f without the backup)\n",
            imported, ours, checked, backup, ours - checked - backup, sqlite, ours / sqlite,
            (ours - backup) / sqlite);

// 2. Peak memory of the import in a fresh process.
fresh();
const std::string cmd = std::string("'") + argv[0] + "' --peak '" + data + "' '" + csv + "'";
FILE* p = popen(cmd.c_str(), "r");
long before = 0, after = 0, n = 0;
// Fails when the child cannot be started or did not print three numbers.
if (!p || std::fscanf(p, "%ld %ld %ld", &before, &after, &n) != 3) return 1;
pclose(p);
const double csvMB = double(fs::file_size(csv)) / 1048576.0;
// The kB figures are divided by 1024 to give MB.
std::printf("peak memory importing %ld rows: %.1f MB in all (%.1f MB before, %.1f MB for the import); "
            "CSV %.1f MB, ratio (import) %.2f\n",
            n, after / 1024.0, before / 1024.0, (after - before) / 1024.0, csvMB,
            (after - before) / 1024.0 / csvMB);
fs::remove_all(dir);
return 0;
}
