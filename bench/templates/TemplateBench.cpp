// A logbook-like report (a loop over days, about 30 records a day, ifs, filters and cycles) over
// 10,000 records, rendered by our engine and, in the same run, by Jinja2 from an equivalent template
// and the same data (/usr/bin/python3). Prints both best times, the ratio, and whether the two
// outputs are identical. Afterwards the Google Benchmark cases time the engine alone.
#include "templates/TemplateEngine.h"
#include "templates/ValueMap.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unicode/locid.h>
#include <unicode/timezone.h>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 10000;
constexpr int kRuns = 5;
const fs::path kBenchDir = VANTREL_TEMPLATE_BENCH_DIR;

// The same logbook in two forms: engine values for our side and JSON text for the Jinja2 side.
struct Logbook {
    ValueMap vars;
    std::string json;
};

// Escapes only double quotes and backslashes, which covers every string makeLogbook passes in.
std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Days with an even number (26 to 34) of records each, so that a two-value cycle lines up with
// Jinja2's per-loop cycle.
Logbook makeLogbook() {
    // A fixed seed, so every call builds identical data for both the comparison and
    // BM_LogbookReport.
    std::mt19937 rng(42);
    const char* types[] = {"Glucose", "Glucose", "Glucose", "Food", "Medication", "Exercise", "Note"};
    const char* labels[] = {"Oatmeal", "Insulin 6 u", "Walk 30 min", "Apple", "Basal 12 u", "Feeling fine"};
    const char* categories[] = {"breakfast", "after lunch", "bedtime snack", "dinner", "fasting"};
    const char* notes[] = {"", "felt dizzy", "after the run", "new meter", "sensor change"};

    auto days = std::make_shared<ValueList>();
    std::ostringstream json;
    json << "{\"title\": \"Glucose logbook\", \"days\": [";
    const double start = 1704067200.0; // 2024-01-01 00:00 UTC
    int made = 0;
    // Days are made until kRecords records exist.
    for (int day = 0; made < kRecords; ++day) {
        // 26 + 2 × (0 to 4) gives 26, 28, 30, 32 or 34 records.
        int count = 26 + 2 * static_cast<int>(rng() % 5);
        // Trims the last day to what remains. Every earlier count is even and kRecords is even, so
        // the remainder is even too: 9,990 made leaves 10.
        count = std::min(count, kRecords - made);
        const double dayStart = start + day * 86400.0;
        auto records = std::make_shared<ValueList>();
        json << (day ? ", " : "") << "{\"date\": " << static_cast<long long>(dayStart) << ", \"records\": [";
        for (int i = 0; i < count; ++i, ++made) {
            // Records are spread evenly over the day, plus up to 59 s of jitter. With 30 records,
            // each slot is 2,880 s.
            const double time = dayStart + i * (86400.0 / count) + static_cast<double>(rng() % 60);
            const std::string type = types[rng() % 7];
            const auto value = static_cast<std::int64_t>(40 + rng() % 260);
            const std::string label = labels[rng() % 6];
            const std::string category = categories[rng() % 5];
            const std::string note = notes[rng() % 5];
            auto record = std::make_shared<ValueMap>();
            record->set("time", Date::fromSeconds(time));
            record->set("type", type);
            record->set("value", value);
            record->set("label", label);
            record->set("category", category);
            record->set("note", note);
            records->push_back(Value(record));
            // The JSON time is truncated to whole seconds, while the engine's Date keeps any
            // fraction; 86400 / 26 gives slots of 3,323.08 s.
            json << (i ? ", " : "") << "{\"time\": " << static_cast<long long>(time)
                 << ", \"type\": " << jsonText(type) << ", \"value\": " << value
                 << ", \"label\": " << jsonText(label) << ", \"category\": " << jsonText(category)
                 << ", \"note\": " << jsonText(note) << "}";
        }
        json << "]}";
        auto dayMap = std::make_shared<ValueMap>();
        dayMap->set("date", Date::fromSeconds(dayStart));
        dayMap->set("records", Value(records));
        days->push_back(Value(dayMap));
    }
    json << "]}\n";
    Logbook book;
    book.vars.set("title", "Glucose logbook");
    book.vars.set("days", Value(days));
    book.json = json.str();
    return book;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void pinLocaleAndZone() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
}

// The engine is created first because the matcher is built from it, then handed back to it.
std::unique_ptr<TemplateEngine> makeEngine() {
    auto engine = TemplateEngine::templateEngine();
    engine->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*engine));
    return engine;
}

void compareWithJinja2() {
    const Logbook book = makeLogbook();
    const std::string templateText = readFile(kBenchDir / "logbook.html");
    auto engine = makeEngine();
    // Keeps the best of kRuns timings of the engine alone.
    double ours = 1e30;
    std::string output;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        // A failed render leaves an empty output, which the comparison then reports as "NO".
        output = engine->processTemplate(templateText, book.vars).value_or("");
        ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }

    const fs::path work =
        fs::temp_directory_path() / ("vantrel-template-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::ofstream(work / "data.json") << book.json;
    // The script's arguments, in order: template, data JSON, output path, run count.
    const std::string command = "/usr/bin/python3 " + (kBenchDir / "render_jinja2.py").string() + " " +
                                (kBenchDir / "logbook.j2").string() + " " + (work / "data.json").string() +
                                " " + (work / "jinja2.html").string() + " " + std::to_string(kRuns);
    double jinja = 0;
    // The first number the script prints is read as its best time in seconds. Failing to start it,
    // or to read a number, leaves jinja at 0.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &jinja) != 1) jinja = 0;
        ::pclose(pipe);
    }
    // The outputs are compared only if the reference ran.
    const bool same = jinja > 0 && readFile(work / "jinja2.html") == output;
    fs::remove_all(work);

    std::printf("Logbook report, %d records, best of %d runs:\n", kRecords, kRuns);
    std::printf("  vantrel TemplateEngine  %8.2f ms  (%zu bytes of output)\n", ours * 1e3, output.size());
    if (jinja > 0) {
        std::printf("  Jinja2 (python3)        %8.2f ms\n", jinja * 1e3);
        std::printf("  ratio ours / Jinja2     %8.2f\n", ours / jinja);
        std::printf("  outputs identical       %s\n", same ? "yes" : "NO");
    } else {
        std::printf("  Jinja2 could not be run (is python3-jinja2 installed?)\n");
    }
    std::fflush(stdout);
}

// The data, template and engine are built outside the timed loop.
void BM_LogbookReport(benchmark::State& state) {
    const Logbook book = makeLogbook();
    const std::string templateText = readFile(kBenchDir / "logbook.html");
    auto engine = makeEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->processTemplate(templateText, book.vars));
    // Counts one item per record.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LogbookReport)->Unit(benchmark::kMillisecond);

// Each line is 52 bytes, so the text is 1,040,000 bytes. Each line has one {{ v }} and single
// braces that the engine has to pass through as plain text.
void BM_ScanPlainText(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "<td class=\"x\">some { text } of a report</td>{{ v }}\n";
    auto engine = makeEngine();
    const ValueMap vars{{"v", 1}};
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->processTemplate(text, vars));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ScanPlainText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The zone and locale are pinned before anything renders dates.
    pinLocaleAndZone();
    // The comparison runs once, before the benchmark library reads its arguments, so it runs
    // whatever filter is given.
    compareWithJinja2();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
