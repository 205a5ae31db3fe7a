// vantrel-cli info: what a data file is and holds.
#include "CliCommand.h"
#include "CliSupport.h"
#include "store/VTDataManager.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

// Only two answers are possible: "windows" when the store reports that format, otherwise "mac".
std::string formatName(VTDataManager& dm) {
    return dm.isWindowsFormat() ? "windows" : "mac";
}

// An absent FILE is passed to openDataFile unchanged, and openDataFile picks the file in that
// case.
int runInfo(const std::optional<std::string>& path) {
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    auto& db = dm->db();
    std::printf("file: %s\n", dm->databasePath().c_str());
    std::printf("format: %s\n", formatName(*dm).c_str());
    std::printf("sqlite: %s\n", SqlConnection::sqliteLibVersion().c_str());
    // Each count is a separate COUNT(*) query on its table. Meal lines are the rows of Meals, not
    // the meal records.
    std::printf("records: %d\n", db.intForQuery("SELECT COUNT(*) FROM RecData"));
    std::printf("meal lines: %d\n", db.intForQuery("SELECT COUNT(*) FROM Meals"));
    std::printf("foods: %d\n", db.intForQuery("SELECT COUNT(*) FROM Foods"));
    std::printf("categories: %d\n", db.intForQuery("SELECT COUNT(*) FROM Categories"));
    return 0;
}

CliAction setUpInfo(CLI::App& command) {
    // The optional sits behind a shared pointer so that the action made below sees what parsing
    // stored in it.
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
