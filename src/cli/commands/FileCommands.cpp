// Commands on whole data files: info, convert, export-windows, backup, restore, units.
#include "CliCommand.h"
#include "CliSupport.h"
#include "platform/Settings.h"
#include "store/UnitSwitch.h"
#include "store/VTDataManager.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace vantrel::cli {

namespace {

// The format as info prints it: "windows" or "mac".
std::string formatName(VTDataManager& dm) {
    return dm.isWindowsFormat() ? "windows" : "mac";
}

// These commands read raw argv through CliArgs rather than CLI11; the empty list means info takes
// no value options.
int runInfo(const std::vector<std::string>& argv) {
    CliArgs args(argv, {});
    args.expectAtMostPositionals(1);
    setUpCliEnvironment();
    // The first positional, if any, is the file; the help text says a missing FILE means the
    // default data file.
    auto dm = openDataFile(args.optionalPositional(0));
    auto& db = dm->db();
    std::printf("file: %s\n", dm->databasePath().c_str());
    std::printf("format: %s\n", formatName(*dm).c_str());
    std::printf("sqlite: %s\n", SqlConnection::sqliteLibVersion().c_str());
    // Counts come straight from the tables RecData, Meals, Foods and Categories through
    // intForQuery.
    std::printf("records: %d\n", db.intForQuery("SELECT COUNT(*) FROM RecData"));
    std::printf("meal lines: %d\n", db.intForQuery("SELECT COUNT(*) FROM Meals"));
    std::printf("foods: %d\n", db.intForQuery("SELECT COUNT(*) FROM Foods"));
    std::printf("categories: %d\n", db.intForQuery("SELECT COUNT(*) FROM Categories"));
    return 0;
}

// Every command that rewrites a file first keeps an automatic backup of it.
void backupBefore(VTDataManager& dm, const std::string& reason) {
    // The reason becomes the backup's name; the backup directory is printed after the call.
    dm.autoBackupWithName(reason);
    std::printf("automatic backup in %s\n", VTDataManager::autoBackupDir().c_str());
}

int runConvert(const std::vector<std::string>& argv) {
    CliArgs args(argv, {});
    args.expectAtMostPositionals(1);
    const std::string path = args.required(0, "FILE");
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    if (!dm->isWindowsFormat()) {
        std::printf("%s is not a Windows-format file; nothing to convert\n", path.c_str());
        return 0;
    }
    // The backup name comes from the stem: "Log.vtd" gives "Log before converting from Windows".
    backupBefore(*dm, fs::path(path).stem().string() + " before converting from Windows");
    dm->convertFromWindows();
    // Success is judged by the connection's error state after the conversion.
    if (dm->db().hadError()) throw CliError{"conversion failed: " + dm->db().lastErrorMessage()};
    std::printf("converted %s\n", path.c_str());
    return 0;
}

int runExportWindows(const std::vector<std::string>& argv) {
    CliArgs args(argv, {});
    args.expectAtMostPositionals(2);
    const std::string path = args.required(0, "FILE");
    const std::string out = args.required(1, "OUT");
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    if (!dm->saveAsWindowsFile(out)) throw CliError{"could not write the Windows copy to " + out};
    std::printf("wrote %s\n", out.c_str());
    return 0;
}

int runBackup(const std::vector<std::string>& argv) {
    CliArgs args(argv, {});
    args.expectAtMostPositionals(2);
    const std::string path = args.required(0, "FILE");
    const std::string out = args.required(1, "OUT.vtb");
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    if (!dm->saveBackup(out)) throw CliError{"could not save the backup to " + out};
    std::printf("saved backup %s\n", out.c_str());
    return 0;
}

int runRestore(const std::vector<std::string>& argv) {
    CliArgs args(argv, {});
    args.expectAtMostPositionals(2);
    const std::string path = args.required(0, "FILE");
    const std::string in = args.required(1, "IN.vtb");
    std::error_code ec;
    // The backup file is checked before FILE is opened. With the error_code form, a path that
    // cannot be checked counts as missing.
    if (!fs::is_regular_file(in, ec)) throw CliError{"no such backup file: " + in};
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    // Made before the restore, so FILE's earlier contents can be brought back.
    backupBefore(*dm, fs::path(path).stem().string() + " before restoring backup data");
    // A false from restoreBackup reports FILE as unchanged.
    if (!dm->restoreBackup(in))
        throw CliError{"could not restore " + in + " (not a Vantrel backup?); " + path + " is unchanged"};
    std::printf("restored %s into %s\n", in.c_str(), path.c_str());
    return 0;
}

int runUnits(const std::vector<std::string>& argv) {
    // --glucose and --weight are the value options CliArgs is told of for this command.
    CliArgs args(argv, {"--glucose", "--weight"});
    args.expectAtMostPositionals(1);
    const std::string path = args.required(0, "FILE");
    const auto glucose = args.value("--glucose");
    const auto weight = args.value("--weight");
    // At least one unit is required, and both values are checked (exit 64) before the file is
    // opened.
    if (!glucose && !weight) throw CliError{"say --glucose mgdl|mmol and/or --weight lb|kg", 64};
    if (glucose && *glucose != "mgdl" && *glucose != "mmol")
        throw CliError{"--glucose takes mgdl or mmol, not \"" + *glucose + "\"", 64};
    if (weight && *weight != "lb" && *weight != "kg")
        throw CliError{"--weight takes lb or kg, not \"" + *weight + "\"", 64};
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    Settings& prefs = Settings::instance();
    if (glucose) {
        // "mgdl" means mg/dL and "mmol" means mmol/L.
        const bool toMGDL = *glucose == "mgdl";
        // The unit already in force only prints a message; the stored values and the setting stay
        // as they are.
        if (prefs.getBool("mgdlUnits") == toMGDL) {
            std::printf("glucose is already in %s\n", toMGDL ? "mg/dL" : "mmol/L");
        } else {
            // The setting is written first, then applyGlucoseUnitChange converts the stored values
            // with the same prefs.
            prefs.setBool("mgdlUnits", toMGDL);
            applyGlucoseUnitChange(dm.get(), prefs, toMGDL);
            std::printf("glucose converted to %s\n", toMGDL ? "mg/dL" : "mmol/L");
        }
    }
    if (weight) {
        const bool toLB = *weight == "lb";
        if (prefs.getBool("weightLbUnits") == toLB) {
            std::printf("weight is already in %s\n", toLB ? "lb" : "kg");
        } else {
            prefs.setBool("weightLbUnits", toLB);
            applyWeightUnitChange(dm.get(), prefs, toLB);
            std::printf("weight converted to %s\n", toLB ? "lb" : "kg");
        }
    }
    // One error check covers both conversions, so a failure reports the connection's last error
    // message.
    if (dm->db().hadError()) throw CliError{"database error: " + dm->db().lastErrorMessage()};
    return 0;
}

// Each registration gives the name, a one-line summary, the full help text and the run function,
// which receives argv.
const CliRegistration kInfo{
    {"info", "show a data file's format and contents",
     "Usage: vantrel-cli info [FILE]\n\n"
     "Opens FILE (default: the default data file, created from the starter database\n"
     "when missing) and prints its path, format (mac or windows), the SQLite version\n"
     "and the number of records, meal lines, foods and categories.\n"
     "A file in the Windows format is reported, not converted.\n"
     "Exit 2 when FILE is not a Vantrel data file.\n",
     runInfo}};

const CliRegistration kConvert{
    {"convert", "convert a Windows-format data file in place",
     "Usage: vantrel-cli convert FILE\n\n"
     "Converts a data file of the Windows edition to this edition's format, in place,\n"
     "after saving an automatic backup of it. A file already in this format is left\n"
     "alone.\n",
     runConvert}};

const CliRegistration kExport{
    {"export-windows", "write a Windows-format copy of a data file",
     "Usage: vantrel-cli export-windows FILE OUT\n\n"
     "Writes a copy of FILE in the Windows edition's format to OUT (replacing OUT).\n"
     "FILE itself is not changed.\n",
     runExportWindows}};

const CliRegistration kBackup{
    {"backup", "save a backup (.vtb) of a data file",
     "Usage: vantrel-cli backup FILE OUT.vtb\n\n"
     "Saves a compressed backup of FILE to OUT.vtb (replacing it). Backups are gzip\n"
     "files holding the data file in the Windows format.\n",
     runBackup}};

const CliRegistration kRestore{{"restore", "replace a data file's contents with a backup",
                                "Usage: vantrel-cli restore FILE IN.vtb\n\n"
                                "Replaces the records and foods of FILE with those of the backup IN.vtb. An\n"
                                "automatic backup of FILE is saved first, so the restore can be undone.\n",
                                runRestore}};

const CliRegistration kUnits{
    {"units", "switch glucose or weight units, converting stored values",
     "Usage: vantrel-cli units FILE [--glucose mgdl|mmol] [--weight lb|kg]\n\n"
     "Changes the unit in the settings and converts the stored records of FILE (and\n"
     "for glucose the low, high and target limits) to it. Choosing the unit already\n"
     "in force changes nothing.\n",
     runUnits}};

} // namespace

} // namespace vantrel::cli
