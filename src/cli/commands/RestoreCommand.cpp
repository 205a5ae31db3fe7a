// vantrel-cli restore: a data file's contents replaced by those of a backup.
#include "CliCommand.h"
#include "CliSupport.h"
#include "store/VTDataManager.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace vantrel::cli {

namespace {

struct RestoreOptions {
    std::string path;
    std::string in;
};

// Checks that the backup exists before opening the data file, so a wrong backup path stops the
// command before any automatic backup is written. It then saves an automatic backup of FILE and
// restores. Any failure is thrown as a CliError.
int runRestore(const RestoreOptions& o) {
    std::error_code ec;
    // The error_code overload does not throw; a missing path and a directory both fail this test.
    if (!fs::is_regular_file(o.in, ec)) throw CliError{"no such backup file: " + o.in};
    setUpCliEnvironment();
    auto dm = openDataFile(o.path);
    // The backup is named after the file's stem: for example, "Log.vtd" gives "Log before
    // restoring backup data".
    backupBefore(*dm, fs::path(o.path).stem().string() + " before restoring backup data");
    std::string error;
    if (!dm->restoreBackup(o.in, &error)) throw CliError{error + "; " + o.path + " is unchanged"};
    std::printf("restored %s into %s\n", o.in.c_str(), o.path.c_str());
    return 0;
}

CliAction setUpRestore(CLI::App& command) {
    auto o = std::make_shared<RestoreOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    command.add_option("IN.vtb", o->in, "the backup to restore")->required();
    // The options live in a shared_ptr because CLI11 fills their fields after this returns, and
    // the returned action reads them only when it runs.
    return [o] { return runRestore(*o); };
}

const CliRegistration kRestore{{"restore",
                                "Replaces a data file's records and foods with those of a backup.\n"
                                "An automatic backup of FILE is saved first, so the restore can be undone.",
                                setUpRestore}};

} // namespace

} // namespace vantrel::cli
