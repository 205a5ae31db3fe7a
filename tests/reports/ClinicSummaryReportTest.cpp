// The clinic summary's numbers: statistics in mg/dL, the five ranges and the hourly percentiles.
#include "reports/ClinicSummaryReport.h"

#include "ReportTestSupport.h"

#include <cmath>

namespace vantrel::test {
namespace {

using nlohmann::json;

// percentile takes ascending values and p from 0 to 100, and interpolates linearly between the two
// nearest ranks at rank p/100*(n-1). For {100,121} at p 5 the rank is 0.05, so 100 + 0.05*21 =
// 101.05; for {0,0,0,1000} at p 95 the rank is 2.85, so 0 + 0.85*1000 = 850. A single value is
// returned as is for any p.
TEST(ClinicSummaryPercentile, InterpolatesBetweenClosestRanksAsNumpyLinear) {
    const struct {
        std::vector<double> sorted;
        double p;
        double want; // numpy.percentile(sorted, p)
    } rows[] = {
        {{42}, 5, 42},
        {{42}, 95, 42},
        {{100, 121}, 5, 101.05},
        {{100, 121}, 25, 105.25},
        {{100, 121}, 50, 110.5},
        {{100, 121}, 95, 119.95},
        {{1, 2, 3, 4}, 25, 1.75},
        {{1, 2, 3, 4}, 75, 3.25},
        {{1, 2, 3, 4, 5}, 50, 3},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 5, 14.5},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 95, 95.5},
        {{0, 0, 0, 1000}, 95, 850},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.p);
        EXPECT_NEAR(ClinicSummaryReport::percentile(row.sorted, row.p), row.want, 1e-9);
    }
}

// Eight readings lie just below, on and just above each band limit at 08:00 of one day, and a
// reading of 120 follows two days later. days is therefore 2, the count of distinct days with
// readings, not the span. The standard deviation here divides by n, not n-1, and the mean and SD
// are recomputed to check the report's values.
TEST_F(ReportTest, ClinicSummaryStatisticsAndRangeBoundaries) {
    const double values[] = {53.9, 54, 69.9, 70, 180, 180.1, 250, 250.1};
    for (double v : values)
        addGlucose("2026-12-05 08:00:00", v);
    addGlucose("2026-12-07 08:30:00", 120);
    const json vars = variablesOf("ClinicSummaryReport");
    std::vector<double> all(std::begin(values), std::end(values));
    all.push_back(120);
    double mean = 0;
    for (double v : all)
        mean += v;
    mean /= static_cast<double>(all.size());
    double sq = 0;
    for (double v : all)
        sq += (v - mean) * (v - mean);
    const double sd = std::sqrt(sq / static_cast<double>(all.size()));

    EXPECT_EQ(vars["count"], 9);
    EXPECT_EQ(vars["days"], 2);
    EXPECT_NEAR(vars["mean"].get<double>(), mean, 1e-9);
    EXPECT_NEAR(vars["sd"].get<double>(), sd, 1e-9);
    EXPECT_NEAR(vars["cv"].get<double>(), sd / mean * 100, 1e-9);
    EXPECT_NEAR(vars["gmi"].get<double>(), 3.31 + 0.02392 * mean, 1e-12);
    EXPECT_NEAR(vars["ea1c"].get<double>(), (mean + 77.3) / 35.6, 1e-12);

    // The boundary readings show which side each limit falls on: 54 and 70 go up into Low and In
    // range, while 180 and 250 stay down in In range and High, so In range holds both its limits.
    // A null lo or hi marks an open end.
    const struct {
        const char* label;
        json lo, hi;
        int count;
    } bands[] = {
        {"Very low", nullptr, 54, 1}, // 53.9
        {"Low", 54, 70, 2},           // 54, 69.9
        {"In range", 70, 180, 3},     // 70, 120, 180
        {"High", 180, 250, 2},        // 180.1, 250
        {"Very high", 250, nullptr, 1},
    };
    ASSERT_EQ(vars["bands"].size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(bands[i].label);
        const json& b = vars["bands"][i];
        EXPECT_EQ(b["label"], bands[i].label);
        EXPECT_EQ(b["lo"], bands[i].lo);
        EXPECT_EQ(b["hi"], bands[i].hi);
        EXPECT_EQ(b["count"], bands[i].count);
        EXPECT_NEAR(b["percent"].get<double>(), bands[i].count / 9.0 * 100, 1e-9);
    }
    // There are 24 hourly slots by local hour, and all nine readings, the 08:30 one included, fall
    // in hour 8. For p5 the rank is 0.05*8 = 0.4, between 53.9 and 54, giving 53.9 + 0.4*0.1. An
    // hour with no readings has null percentiles.
    ASSERT_EQ(vars["hourly"].size(), 24u);
    EXPECT_EQ(vars["hourly"][8]["count"], 9);
    EXPECT_NEAR(vars["hourly"][8]["p50"].get<double>(), 120, 1e-9);
    EXPECT_NEAR(vars["hourly"][8]["p5"].get<double>(), 53.9 + 0.4 * 0.1, 1e-9);
    EXPECT_TRUE(vars["hourly"][9]["p95"].is_null());
}

// With mgdlUnits off, stored values are treated as mmol/L and multiplied by 18 before statistics
// and banding: 3.0 becomes 54, 10.0 becomes 180, and their mean is 117.
TEST_F(ReportTest, ClinicSummaryConvertsMmolToMgdl) {
    env.settings().setBool("mgdlUnits", false);
    addGlucose("2026-12-05 08:00:00", 3.0);  // 54 mg/dL: low, not very low
    addGlucose("2026-12-05 09:00:00", 10.0); // 180 mg/dL: in range
    const json vars = variablesOf("ClinicSummaryReport");
    EXPECT_NEAR(vars["mean"].get<double>(), 117, 1e-9);
    EXPECT_EQ(vars["bands"][1]["count"], 1);
    EXPECT_EQ(vars["bands"][2]["count"], 1);
    EXPECT_NEAR(vars["hourly"][9]["p50"].get<double>(), 180, 1e-9);
}

// A file that holds only a weight record: the counts are 0, every statistic and percentage is
// null, and records is empty because only glucose readings are listed.
TEST_F(ReportTest, ClinicSummaryWithoutReadingsHasNullsNotZeros) {
    add("Weight", "2026-12-05 08:00:00", 180, 0, "lb");
    const json vars = variablesOf("ClinicSummaryReport");
    EXPECT_EQ(vars["count"], 0);
    for (const char* key : {"days", "mean", "sd", "cv", "gmi", "ea1c"})
        EXPECT_TRUE(vars[key].is_null()) << key;
    for (const auto& b : vars["bands"]) {
        EXPECT_EQ(b["count"], 0);
        EXPECT_TRUE(b["percent"].is_null());
    }
    for (const auto& h : vars["hourly"]) {
        EXPECT_EQ(h["count"], 0);
        for (const char* p : {"p5", "p25", "p50", "p75", "p95"})
            EXPECT_TRUE(h[p].is_null());
    }
    EXPECT_TRUE(vars["records"].empty());
}

TEST_F(ReportTest, ClinicSummaryOfZeroReadingsHasNoCoefficientOfVariation) {
    // A mean of 0 (a damaged or test file) would divide by zero; JSON has no Infinity.
    addGlucose("2026-12-05 08:00:00", 0);
    const json vars = variablesOf("ClinicSummaryReport");
    // The mean itself is still reported as 0; only cv turns null.
    EXPECT_EQ(vars["mean"], 0);
    EXPECT_TRUE(vars["cv"].is_null());
}

} // namespace
} // namespace vantrel::test
