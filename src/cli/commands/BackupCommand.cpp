// vantrel-cli backup: a compressed backup of a data file.
#include "CliCommand.h"
#include "CliSupport.h"
#include "store/VTDataManager.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

struct BackupOptions {
    std::string path;
    std::string out;
};

// FILE is only read, so no automatic backup is made. A false from saveBackup gives the CliError's
// default exit code, with no store reason in the message.
int runBackup(const BackupOptions& o) {
    setUpCliEnvironment();
    auto dm = openDataFile(o.path);
    if (!dm->saveBackup(o.out)) throw CliError{"could not save the backup to " + o.out};
    std::printf("saved backup %s\n", o.out.c_str());
    return 0;
}

CliAction setUpBackup(CLI::App& command) {
    // Shared so that the parsed FILE and OUT outlive setUpBackup and reach the action.
    auto o = std::make_shared<BackupOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    command.add_option("OUT.vtb", o->out, "the backup to write (replaced)")->required();
    return [o] { return runBackup(*o); };
}

const CliRegistration kBackup{{"backup",
                               "Saves a backup (.vtb) of a data file.\n"
                               "Backups are gzip files holding the data file in the Windows format.",
                               setUpBackup}};

} // namespace

} // namespace vantrel::cli
