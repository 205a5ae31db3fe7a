// The food list's word search over the starter food database (8,815 foods and groups), from the last
// key typed to the results shown in the tree: the criteria built on the main thread, the query on the
// search thread's own connection, the rows handed back and the tree rebuilt on the main thread.
//
//   "one search": the text arrives whole (a paste), nothing else running.
//   "typed": the text typed one key at a time with no pause, so that every key finds the previous
//   search running, interrupts it and queues the next; timed from the last key.
#include "app/FoodListViewController.h"
#include "platform/FileServices.h"
#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/MemorySettings.h"
#include "store/VTDataManager.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <unistd.h>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

struct World {
    World() {
        dir = fs::temp_directory_path() / ("vantrel-food-search-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir / "docs");
        FileServices::setInstance(std::make_shared<FileServices>(
            FileServices::Folders{dir / "docs", dir / "userdata", VANTREL_BUILD_RESOURCE_DIR, dir}));
        Settings::setInstance(std::make_shared<MemorySettings>());
        VTDataManager::setDefaultPrefs();
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        Log::setTerminalEnabled(false);
        mainThread = std::make_shared<QueuedMainThread>();
        MainThread::setInstance(mainThread);
        const fs::path data = dir / "bench.vtd";
        fs::copy_file(fs::path(VANTREL_BUILD_RESOURCE_DIR) / "default.vtd", data);
        dm = VTDataManager::initWithFile(data.string(), false);
        list = std::make_unique<FoodListViewController>([this] { return dm; });
        list->loadView();
    }
    ~World() {
        list.reset();
        dm.reset();
        fs::remove_all(dir);
    }
    void waitForResults() {
        mainThread->drainUntil([this] { return !list->searchRunning(); });
    }
    fs::path dir;
    std::shared_ptr<QueuedMainThread> mainThread;
    std::shared_ptr<VTDataManager> dm;
    std::unique_ptr<FoodListViewController> list;
};

World& world() {
    static World w;
    return w;
}

const char* const kTexts[] = {"cheddar", "brown rice", "chicken breast roasted", "ra "};

void oneSearch(benchmark::State& state) {
    World& w = world();
    const std::string text = kTexts[state.range(0)];
    state.SetLabel(text);
    for (auto _ : state) {
        w.list->setSearchText("");
        w.waitForResults();
        const auto t0 = std::chrono::steady_clock::now();
        w.list->setSearchText(text);
        w.waitForResults();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["rows"] = w.list->root().childCount();
}

void typed(benchmark::State& state) {
    World& w = world();
    const std::string text = kTexts[state.range(0)];
    state.SetLabel(text);
    for (auto _ : state) {
        w.list->setSearchText("");
        w.waitForResults();
        std::chrono::steady_clock::time_point lastKey;
        for (size_t n = 1; n <= text.size(); ++n) {
            lastKey = std::chrono::steady_clock::now();
            w.list->setSearchText(text.substr(0, n));
            w.mainThread->drain(); // the window's event loop between two keys
        }
        w.waitForResults();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - lastKey).count());
    }
    state.counters["rows"] = w.list->root().childCount();
}

} // namespace

BENCHMARK(oneSearch)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(typed)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
