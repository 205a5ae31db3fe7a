/*
 * Computes the clinic summary variables from the loaded glucose readings, each converted to mg/dL.
 * These are the count, the distinct days, the mean, the population standard deviation, the
 * coefficient of variation, GMI and estimated A1C, the counts and shares in five fixed ranges, and
 * per-hour percentile bands. The number helper and the n checks turn any number without data into
 * an absent Value rather than a zero.
 */
#include "ClinicSummaryReport.h"

#include "VTRecordReportExtensions.h"
#include "platform/Locale.h"
#include "platform/Settings.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace vantrel {

ClinicSummaryReport::ClinicSummaryReport() {
    m_reportName = "Clinic Summary";
    m_reportDescription = "Time in ranges, glucose management indicator and daily pattern for your care team";
    m_templateBodyFile = "clinicsummary";
}

// The rank is h = (n-1)·p/100. For example, 5 values at p = 25 give h = 1.0, which returns
// sorted[1]; 4 values at p = 50 give h = 1.5, halfway between sorted[1] and sorted[2]. The input
// must be non-empty and in ascending order, and the caller skips empty hours.
double ClinicSummaryReport::percentile(const std::vector<double>& sorted, double p) {
    const double h = static_cast<double>(sorted.size() - 1) * (p / 100.0);
    const double below = std::floor(h);
    const auto lo = static_cast<std::size_t>(below);
    // hi is clamped so that p = 100 reads the last element twice instead of going past the end.
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    const double t = h - below;
    const double a = sorted[lo], b = sorted[hi], d = b - a;
    // Interpolated from the nearer end, as numpy does, so results match it to the last bit.
    return t >= 0.5 ? b - d * (1.0 - t) : a + d * t;
}

namespace {

// Turns a missing value, or a NaN or infinite one, into an absent Value.
Value number(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return Value();
    return Value(*v);
}

} // namespace

void ClinicSummaryReport::prepVariables() {
    VTReport::prepVariables();
    ValueMap& vars = mutableVariables();
    // Stored readings count as mmol/L unless mgdlUnits is set, and 18 converts them, so 5.5
    // becomes 99 mg/dL.
    const double factor = Settings::instance().getBool("mgdlUnits") ? 1.0 : 18.0;
    const Locale& locale = Locale::instance();

    std::vector<double> values;
    std::vector<std::vector<double>> byHour(24);
    std::set<std::tuple<int, int, int>> days;
    for (const auto& r : m_loaded) {
        const double v = r->value() * factor;
        values.push_back(v);
        const auto c = locale.components(VTRecordReportExtensions::timeOf(*r));
        // Days are distinct local year-month-day triples, so several readings on one day count
        // once.
        days.insert({c.year, c.month, c.day});
        byHour[static_cast<std::size_t>(c.hour)].push_back(v);
    }
    const std::size_t n = values.size();
    std::optional<double> mean, sd, cv;
    if (n > 0) {
        double sum = 0;
        for (double v : values)
            sum += v;
        mean = sum / static_cast<double>(n);
        double squares = 0;
        for (double v : values)
            squares += (v - *mean) * (v - *mean);
        // Population standard deviation, dividing by n rather than n-1.
        sd = std::sqrt(squares / static_cast<double>(n));
        // cv stays unset when the mean is zero, so there is no division by zero.
        if (*mean != 0) cv = *sd / *mean * 100.0;
    }
    vars.set("count", Value(n));
    vars.set("days", n ? Value(days.size()) : Value());
    vars.set("mean", number(mean));
    vars.set("sd", number(sd));
    vars.set("cv", number(cv));
    // GMI = 3.31 + 0.02392·mean, and estimated A1C = (mean + 77.3)/35.6. A mean of 154 mg/dL gives
    // a GMI of about 6.99 and an eA1C of about 6.50.
    vars.set("gmi", number(mean ? std::optional(3.31 + 0.02392 * *mean) : std::nullopt));
    vars.set("ea1c", number(mean ? std::optional((*mean + 77.3) / 35.6) : std::nullopt));

    struct Band {
        const char* label;
        std::optional<double> lo, hi;
        bool (*holds)(double);
    };
    // The bounds are in mg/dL. In range includes both 70 and 180, 54 belongs to Low and 250 to
    // High, so each finite value falls in exactly one band.
    static const Band kBands[] = {
        {"Very low", std::nullopt, 54.0, [](double v) { return v < 54; }},
        {"Low", 54.0, 70.0, [](double v) { return 54 <= v && v < 70; }},
        {"In range", 70.0, 180.0, [](double v) { return 70 <= v && v <= 180; }},
        {"High", 180.0, 250.0, [](double v) { return 180 < v && v <= 250; }},
        {"Very high", 250.0, std::nullopt, [](double v) { return v > 250; }},
    };
    ValueList bands;
    for (const auto& band : kBands) {
        const auto count = std::count_if(values.begin(), values.end(), band.holds);
        auto map = std::make_shared<ValueMap>();
        map->set("label", Value(band.label));
        map->set("lo", number(band.lo));
        map->set("hi", number(band.hi));
        map->set("count", Value(count));
        // With no readings the percent is absent rather than 0/0.
        map->set("percent", n ? Value(static_cast<double>(count) / static_cast<double>(n) * 100.0) : Value());
        bands.push_back(Value(map));
    }
    vars.set("bands", Value::newList(std::move(bands)));

    ValueList hourly;
    for (int h = 0; h < 24; ++h) {
        auto& inHour = byHour[static_cast<std::size_t>(h)];
        // Sorted in place because percentile needs ascending input; byHour is not read again
        // afterwards.
        std::sort(inHour.begin(), inHour.end());
        auto map = std::make_shared<ValueMap>();
        map->set("hour", Value(h));
        map->set("count", Value(inHour.size()));
        // Each hour always gets the keys p5 to p95, and they are absent when the hour has no
        // readings.
        for (const auto& [key, p] :
             {std::pair{"p5", 5.0}, {"p25", 25.0}, {"p50", 50.0}, {"p75", 75.0}, {"p95", 95.0}})
            map->set(key, inHour.empty() ? Value() : Value(percentile(inHour, p)));
        hourly.push_back(Value(map));
    }
    vars.set("hourly", Value::newList(std::move(hourly)));
}

} // namespace vantrel
