// libFuzzer target for the import's header and row handling: any bytes as the chosen file, imported
// into a small data file with "Import as Unfiled" as the answer. An import either stops with nothing
// saved or saves exactly one record per data row; it never crashes.
#include "platform/FileServices.h"
#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/MemorySettings.h"
#include "platform/ScriptedUi.h"
#include "platform/Settings.h"
#include "store/VTDataManager.h"
#include "transfer/CsvImport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

struct World {
    fs::path root;
    std::shared_ptr<ScriptedUi> ui = std::make_shared<ScriptedUi>();
    std::shared_ptr<VTDataManager> dm;

    World() {
        root = fs::temp_directory_path() / ("vantrel-fuzz-" + std::to_string(getpid()));
        fs::create_directories(root / "tmp");
        FileServices::Folders f{root, root / "data", VANTREL_BUILD_RESOURCE_DIR, root / "tmp"};
        FileServices::setInstance(std::make_shared<FileServices>(f));
        Settings::setInstance(std::make_shared<MemorySettings>());
        Ui::setInstance(ui);
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        Log::setTerminalEnabled(false);
        const fs::path file = root / "fuzz.vtd";
        fs::copy_file(fs::path(VANTREL_BUILD_RESOURCE_DIR) / "default.vtd", file,
                      fs::copy_options::overwrite_existing);
        dm = VTDataManager::initWithFile(file.string(), false);
        if (!dm) std::abort();
        // A small file keeps the automatic backups quick.
        dm->db().executeUpdate("DELETE FROM Foods");
        dm->db().executeUpdate("VACUUM");
    }
    ~World() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static World world;
    const fs::path csv = world.root / "input.csv";
    std::ofstream(csv, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    world.ui->queueAnswer(AlertButton::Alternate);
    CsvImport import(world.dm, *world.ui);
    const auto result = import.importFile(csv.string());
    const int stored = world.dm->db().intForQuery("SELECT COUNT(*) FROM RecData");
    if (result.outcome != CsvImport::Outcome::Imported && stored != 0) std::abort();
    if (result.outcome == CsvImport::Outcome::Imported && stored != result.count) std::abort();
    world.dm->db().executeUpdate("DELETE FROM RecData");
    world.dm->db().executeUpdate("DELETE FROM Meals");
    world.dm->db().executeUpdate("DELETE FROM Categories WHERE CatID <> 0");
    world.dm->refresh();
    std::error_code ec;
    fs::remove_all(world.root / "data" / "backups", ec);
    *world.ui = ScriptedUi();
    return 0;
}
