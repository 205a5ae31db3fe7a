// vantrel-cli dedupe-foods: removes duplicate foods, as the desktop's "Remove duplicate foods" does.
#include "CliCommand.h"
#include "CliSupport.h"
#include "store/VTDataManager.h"
#include "transfer/MaintenanceFlows.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

// The store's reason, when its error alert has not shown it already.
std::string reason(const VTDataManager& dm) {
    // ": message" when the store recorded a failure, else an empty string.
    return dm.lastFailure() ? ": " + dm.lastFailure()->message : std::string();
}

const char* const kDescription =
    R"(Removes duplicate foods from the food database of a data file.
Of the foods with the same name in the same group, the first is kept. An automatic backup "Before
removing duplicate foods" is always made first; nothing is removed without it.)";

int runDedupe(const std::string& path) {
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    // dedupeFoods returns an outcome and a count. Any outcome other than Done ends with an error
    // and no count is printed.
    const auto r = MaintenanceFlows::dedupeFoods(*dm);
    if (r.outcome != MaintenanceFlows::Outcome::Done)
        throw CliError{"could not remove duplicate foods" + reason(*dm) + "; " + path + " is unchanged"};
    // r.count is the number of foods removed; the backup directory is named so the removal can be
    // undone.
    std::printf("removed %d duplicate foods; automatic backup in %s\n", r.count,
                VTDataManager::autoBackupDir().c_str());
    return 0;
}

CliAction setUpDedupe(CLI::App& command) {
    auto path = std::make_shared<std::string>();
    command.add_option("FILE", *path, "the data file")->required();
    return [path] { return runDedupe(*path); };
}

const CliRegistration kDedupe{{"dedupe-foods", kDescription, setUpDedupe}};

} // namespace

} // namespace vantrel::cli
