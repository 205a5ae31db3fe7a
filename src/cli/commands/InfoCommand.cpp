// vantrel-cli info: what a data file is and holds.
#include "CliCommand.h"
#include "CliSupport.h"
#include "store/VTDataManager.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

// Named for a Linux user: this edition's files are shared with the Mac edition; files of the Windows
// edition must be converted before this program writes to them.
std::string formatName(VTDataManager& dm) {
    if (!dm.isWindowsFormat()) return "Vantrel (Linux/Mac)";
    return "Windows edition (needs conversion: run \"vantrel-cli convert " + dm.databasePath() + "\")";
}

int runInfo(const std::optional<std::string>& path) {
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    const auto summary = dm->fileSummary();
    if (!summary) throw CliError{"could not read the contents of " + dm->databasePath()};
    std::printf("file: %s\n", dm->databasePath().c_str());
    std::printf("format: %s\n", formatName(*dm).c_str());
    std::printf("sqlite: %s\n", SqlConnection::sqliteLibVersion().c_str());
    std::printf("records: %d\n", summary->records);
    std::printf("meal lines: %d\n", summary->mealLines);
    std::printf("foods: %d\n", summary->foods);
    std::printf("categories: %d\n", summary->categories);
    return 0;
}

CliAction setUpInfo(CLI::App& command) {
    auto path = std::make_shared<std::optional<std::string>>();
    command.add_option("FILE", *path,
                       "the data file (default: the default data file, created from\n"
                       "the starter database when missing)");
    return [path] { return runInfo(*path); };
}

const CliRegistration kInfo{
    {"info",
     "Shows a data file's format and contents.\n"
     "Its path, format (mac or windows), the SQLite version and the number of records,\n"
     "meal lines, foods and categories.\n"
     "A file in the Windows format is reported, not converted.\n"
     "Exit 2 when FILE is not a Vantrel data file.",
     setUpInfo}};

} // namespace

} // namespace vantrel::cli
