// vantrel-cli convert: a data file of the Windows edition converted in place.
#include "CliCommand.h"
#include "CliSupport.h"
#include "store/VTDataManager.h"

#include <cstdio>
#include <filesystem>

namespace vantrel::cli {

namespace {

int runConvert(const std::string& path) {
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    // A file already in this format returns 0, and no backup is made.
    if (!dm->isWindowsFormat()) {
        std::printf("%s is not a Windows-format file; nothing to convert\n", path.c_str());
        return 0;
    }
    // The backup is named from the file's stem: "Log.vtd" gives "Log before converting from
    // Windows". If the backup fails, backupBefore throws before any change.
    backupBefore(*dm, std::filesystem::path(path).stem().string() + " before converting from Windows");
    // A false result becomes a store failure, with exit 75 when the file is locked.
    if (!dm->convertFromWindows()) throwStoreFailure(*dm, "conversion failed");
    std::printf("converted %s\n", path.c_str());
    return 0;
}

CliAction setUpConvert(CLI::App& command) {
    auto path = std::make_shared<std::string>();
    command.add_option("FILE", *path, "the data file")->required();
    return [path] { return runConvert(*path); };
}

const CliRegistration kConvert{
    {"convert",
     "Converts a Windows-format data file to this edition's format, in place.\n"
     "An automatic backup of FILE is saved first. A file already in this format is\n"
     "left alone.",
     setUpConvert}};

} // namespace

} // namespace vantrel::cli
