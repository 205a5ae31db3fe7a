// How long until the record list shows after opening a file of 100,000 records, and how long a jump to
// the end of the list and back takes to draw. Offscreen: the drawing is real, the screen is not.
#include "gui/records/RecordsView.h"
#include "platform/Locale.h"
#include "platform/MemorySettings.h"
#include "platform/Settings.h"
#include "store/BenchLogbook.h"

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>

namespace vantrel::bench {
namespace {

constexpr int kRecords = 100'000;

const std::string& logbookPath() {
    static const std::string path = [] {
        const auto dir =
            std::filesystem::temp_directory_path() / ("vantrel-listbench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const auto file = dir / "big.vtd";
        std::filesystem::copy_file(std::string(VANTREL_BUILD_RESOURCE_DIR) + "/default.vtd", file,
                                   std::filesystem::copy_options::overwrite_existing);
        auto dm = VTDataManager::initWithFile(file.string(), false);
        if (!dm) std::exit(1);
        std::mt19937 rng(42);
        saveAll(*dm, makeRecords(kRecords, Date::fromSeconds(1.5e9), rng));
        return file.string();
    }();
    return path;
}

void BM_ListShowsAfterOpening100kFile(benchmark::State& state) {
    const std::string& path = logbookPath();
    for (auto _ : state) {
        auto dm = VTDataManager::initWithFile(path, false);
        RecordsView view([dm] { return dm; });
        view.resize(1100, 700);
        view.show();
        // Drawn into an image: the visible rows' texts and colours are asked for and painted, as on a
        // screen (the offscreen platform exposes no window to repaint).
        benchmark::DoNotOptimize(view.grab());
        if (view.model()->rowCount() != kRecords) state.SkipWithError("not every record shown");
    }
}
BENCHMARK(BM_ListShowsAfterOpening100kFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ScrollToEndAndBack100k(benchmark::State& state) {
    auto dm = VTDataManager::initWithFile(logbookPath(), false);
    RecordsView view([dm] { return dm; });
    view.resize(1100, 700);
    view.show();
    QWidget* rows = view.table()->viewport();
    QScrollBar* bar = view.table()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->maximum());
        benchmark::DoNotOptimize(rows->grab());
        bar->setValue(bar->maximum() / 2);
        benchmark::DoNotOptimize(rows->grab());
        bar->setValue(0);
        benchmark::DoNotOptimize(rows->grab());
    }
}
BENCHMARK(BM_ScrollToEndAndBack100k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vantrel::bench

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto settings = std::make_shared<vantrel::MemorySettings>();
    vantrel::Settings::setInstance(settings);
    vantrel::VTDataManager::setDefaultPrefs(*settings);
    vantrel::Locale::setInstance(std::make_shared<vantrel::Locale>("en_US", "America/New_York"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(std::filesystem::path(vantrel::bench::logbookPath()).parent_path());
    return 0;
}
