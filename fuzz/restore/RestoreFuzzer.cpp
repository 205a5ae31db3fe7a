// libFuzzer target for backups. The first byte chooses what the rest is: a backup file as it arrives
// (gzip reading, the size cap), or the data file inside one (packed here, so that hostile, damaged and
// foreign SQLite files reach the restore checks). Either way the restore must refuse or succeed cleanly,
// and a refused restore must leave the data file exactly as it was.
#include "platform/FileUtil.h"
#include "platform/MemorySettings.h"
#include "sql/SqlConnection.h"
#include "store/Gzip.h"
#include "store/VTDataManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

struct World {
    fs::path dir;
    fs::path pristine; // a small data file: the schema and one record
    World() {
        char tmpl[] = "/tmp/vantrel-fuzz-XXXXXX";
        dir = ::mkdtemp(tmpl);
        Settings::setInstance(std::make_shared<MemorySettings>());
        pristine = dir / "pristine.vtd";
        std::ifstream in(VANTREL_SCHEMA_SQL);
        std::stringstream schema;
        schema << in.rdbuf();
        SqlConnection db(pristine.string());
        db.open();
        sqlite3_exec(db.sqliteHandle(), schema.str().c_str(), nullptr, nullptr, nullptr);
        db.executeUpdate("INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, "
                         "ValueField) VALUES (-1, 'kept', 0, 'mg/dL', 0, 2460000.5, 'Glucose', 100)");
        VTDataManager::setMaxRestoreBytes(8 << 20);
    }
};

World& world() {
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    World& w = world();
    const fs::path target = w.dir / "data.vtd";
    const fs::path backup = w.dir / "in.vtb";
    fs::copy_file(w.pristine, target, fs::copy_options::overwrite_existing);
    Bytes body(data + 1, data + size);
    if (data[0] & 1) {
        auto packed = gzipDeflate(body);
        if (!packed) return 0;
        body = std::move(*packed);
    }
    writeFileAtomically(backup, body);
    // The buffer form of the reader must agree with the file form about what is a stream.
    (void)gzipInflate(body, 8 << 20);

    const auto before = readFileBytes(target);
    {
        auto dm = VTDataManager::initWithFile(target.string(), false);
        if (!dm) std::abort();
        std::string error;
        if (!dm->restoreBackup(backup.string(), &error)) {
            dm.reset();
            if (readFileBytes(target) != before) std::abort(); // a refused restore changed the data
        } else if (dm->fileProblem()) {
            std::abort(); // a restored file must be a usable data file
        }
    }
    return 0;
}
