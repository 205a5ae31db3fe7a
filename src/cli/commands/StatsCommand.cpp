// vantrel-cli stats: the summary figures of a data file over a range of time.
#include "RecordCommandSupport.h"
#include "platform/Settings.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

const char* const kDescription =
    R"(Prints summary figures of a data file: glucose, weight, medication.
The average glucose, the last weight (the latest of the whole file), the medication totals
and, for every category, the glucose readings' count, lowest, highest and average value and
how many were low, in the target range and high (by the settings lowBG, lowTargetBG,
highTargetBG and highBG).)";

struct StatsOptions {
    std::string path;
    std::optional<std::string> from;
    std::optional<std::string> to;
};

// The range is parsed before the file is opened, so bad dates fail without touching the data file.
// Every figure below except the last weight uses the same half-open range, from inclusive and to
// exclusive.
int runStats(const StatsOptions& o) {
    setUpCliEnvironment();
    const DateRange range = parseRange(o.from, o.to);
    auto dm = openDataFile(o.path);
    const Locale& l = Locale::instance();
    const Settings& prefs = Settings::instance();
    // Units come from the settings only; the stored values are formatted as they are. In mg/dL,
    // 101.6 prints as "102" (%.0f); in mmol/L, 5.64 prints as "5.6" (%.1f).
    const std::string glucoseUnit = prefs.getBool("mgdlUnits") ? "mg/dL" : "mmol/L";
    const char* glucoseFormat = prefs.getBool("mgdlUnits") ? "%.0f" : "%.1f";

    // A 0 from the summary queries means "no readings": say so rather than print a reading of 0.
    const int glucoseReadings = dm->db().intForQuery(
        "SELECT COUNT(*) FROM RecData WHERE Type='Glucose' AND TimeField>=? AND TimeField<?",
        {range.from, range.to});
    if (glucoseReadings == 0)
        std::printf("average glucose: none\n");
    else
        std::printf(
            "average glucose: %s %s\n",
            l.formatNumber(glucoseFormat, dm->getAverageGlucoseFromDate(range.from, range.to)).c_str(),
            glucoseUnit.c_str());
    // This count has no date bounds, which matches getLastWeight taking none: the last weight is
    // the latest of the whole file.
    if (dm->db().intForQuery("SELECT COUNT(*) FROM RecData WHERE Type='Weight'") == 0)
        std::printf("last weight: none\n");
    else
        std::printf("last weight: %s %s\n", l.formatNumber("%.4g", dm->getLastWeight()).c_str(),
                    prefs.getBool("weightLbUnits") ? "lb" : "kg");
    std::printf("\nmedication totals:\n");
    const auto meds = dm->getMedTotalsFromDate(range.from, range.to);
    // With no totals, only "(none)" is printed and the loop below does nothing.
    if (meds.empty()) std::printf("  (none)\n");
    for (const auto& [label, total] : meds)
        std::printf("  %s: %s\n", label.c_str(), l.formatNumber("%.5g", total).c_str());

    std::printf("\nglucose by category (%s):\n", glucoseUnit.c_str());
    // The first row is the header; printTable lays out every row, header included.
    std::vector<std::vector<std::string>> rows{
        {"ID", "Category", "Count", "Min", "Max", "Average", "Low", "Target", "High"}};
    const auto categories = dm->categoryList(); // a copy: the statistics below must not see it change
    for (const auto& c : categories) {
        const auto s = dm->getGlucoseStatsForCatID(c->catID(), range.from, range.to);
        const bool any = s.count > 0; // no readings: no lowest, highest or average either
        // The average is always printed with one decimal, even in mg/dL, where min and max use
        // "%.0f". For example, readings 100 and 105 give an average of "102.5".
        rows.push_back({std::to_string(c->catID()), c->catName(), std::to_string(s.count),
                        any ? l.formatNumber(glucoseFormat, s.min) : "-",
                        any ? l.formatNumber(glucoseFormat, s.max) : "-",
                        any ? l.formatNumber("%.1f", s.avg) : "-", std::to_string(s.lowcount),
                        std::to_string(s.targetcount), std::to_string(s.highcount)});
    }
    printTable(rows);
    return 0;
}

CliAction setUpStats(CLI::App& command) {
    auto o = std::make_shared<StatsOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    addRangeOptions(command, o->from, o->to, "readings");
    return [o] { return runStats(*o); };
}

const CliRegistration kStats{{"stats", kDescription, setUpStats}};

} // namespace

} // namespace vantrel::cli
