// Runs one merge between two files, as the sync worker would: sync_merge_driver PC HH TEMP.
// Prints "done" on success. Used by the kill test.
#include "LocalSyncPeer.h"
#include "platform/Locale.h"
#include "platform/MemorySettings.h"
#include "transfer/SyncMerge.h"

#include <cstdio>

using namespace vantrel;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: sync_merge_driver PC HH TEMP\n");
        return 64;
    }
    auto settings = std::make_shared<MemorySettings>();
    Settings::setInstance(settings);
    VTDataManager::setDefaultPrefs(*settings);
    Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
    auto pc = VTDataManager::initWithFile(argv[1], false);
    if (!pc) return 2;
    test::LocalSyncPeer peer(argv[2], argv[3]);
    try {
        SyncMerge(pc, peer).copySync();
    } catch (const NamedFailure& f) {
        std::fprintf(stderr, "%s: %s\n", f.name.c_str(), f.reason.c_str());
        return 1;
    }
    std::puts(peer.lines.back().c_str());
    return 0;
}
