// Times a whole merge (copySync) of two files of N records and the 8,815 starter foods each (half of
// everything shared, a quarter of the shared items newer on each side), for N and 2N, with the fast
// search and with the plain one (one scan of the other list per item). Usage: bench_SyncMergeBench
// [N] [largest N for the plain search]. Prints the times and time(2N)/time(N).
#include "platform/Locale.h"
#include "platform/MemorySettings.h"
#include "store/BenchSupport.h"
#include "transfer/LocalSyncPeer.h"
#include "transfer/SyncFixtureFiles.h"
#include "transfer/SyncMerge.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

fs::path g_dir;

double timeMerge(int n, bool plain) {
    const fs::path pc0 = g_dir / "pc0.vtd", hh0 = g_dir / "hh0.vtd", pc = g_dir / "pc.vtd",
                   hh = g_dir / "hh.vtd";
    if (!test::makeSyncFixturePair(fs::path(VANTREL_BUILD_RESOURCE_DIR) / "default.vtd", pc0, hh0, n)) {
        std::fprintf(stderr, "cannot make the files\n");
        std::exit(1);
    }
    return bench::bestOf(
        plain ? 1 : 3,
        [&] {
            fs::copy_file(pc0, pc, fs::copy_options::overwrite_existing);
            fs::copy_file(hh0, hh, fs::copy_options::overwrite_existing);
        },
        [&] {
            auto dm = VTDataManager::initWithFile(pc.string(), false);
            test::LocalSyncPeer peer(hh, g_dir / "hh.tmp");
            SyncMerge merge(dm, peer);
            merge.setUsePlainSearch(plain);
            merge.copySync();
            if (peer.lines.back() != "Done.") std::exit(1);
        });
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int plainUpTo = argc > 2 ? std::atoi(argv[2]) : n / 4;
    g_dir = fs::temp_directory_path() / ("vantrel-sync-bench-" + std::to_string(getpid()));
    fs::create_directories(g_dir / "data");
    setenv("XDG_DATA_HOME", (g_dir / "data").c_str(), 1);
    auto settings = std::make_shared<MemorySettings>();
    Settings::setInstance(settings);
    VTDataManager::setDefaultPrefs(*settings);
    Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));

    std::printf("%-8s %-8s %10s\n", "search", "N", "seconds");
    const double fastN = timeMerge(n, false);
    std::printf("%-8s %-8d %10.2f\n", "fast", n, fastN);
    const double fast2N = timeMerge(2 * n, false);
    std::printf("%-8s %-8d %10.2f\n", "fast", 2 * n, fast2N);
    std::printf("fast: time(2N)/time(N) = %.2f\n", fast2N / fastN);
    // The plain search is quadratic: it runs only up to the size given.
    const double plainHalf = timeMerge(plainUpTo / 2, true);
    std::printf("%-8s %-8d %10.2f\n", "plain", plainUpTo / 2, plainHalf);
    const double plainFull = timeMerge(plainUpTo, true);
    std::printf("%-8s %-8d %10.2f\n", "plain", plainUpTo, plainFull);
    std::printf("plain: time(%d)/time(%d) = %.2f\n", plainUpTo, plainUpTo / 2, plainFull / plainHalf);
    fs::remove_all(g_dir);
    return 0;
}
