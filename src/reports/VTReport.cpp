/*
 * Implements the common report run. loadRecords reads records through the data manager, and
 * prepVariables puts them into the variable map with the settings, the name, the time and the
 * filter text. processTemplate joins the header, body and footer templates and renders them with
 * the engine. runReport calls these three in that order. Subclasses override the first two to
 * shape the records and add keys, often through groupByDay, listOf, statisticsRow and
 * loadedByCategory. The report registry and the reading of template files also live here.
 */
#include "VTReport.h"

#include "AvgGlucByCatReport.h"
#include "AvgGlucByHour.h"
#include "AvgGlucByMonth.h"
#include "BloodPressureReport.h"
#include "CSVExportReport.h"
#include "CSVMealExportReport.h"
#include "ClinicSummaryReport.h"
#include "DailyFoodReport.h"
#include "ExerTotalReport.h"
#include "GlucRangeByCatReport.h"
#include "GlucRangeReport.h"
#include "GraphReport.h"
#include "LogbookCategoryReport.h"
#include "LogbookReport.h"
#include "MealListReport.h"
#include "MedTotalReport.h"
#include "RecentGlucAvgReport.h"
#include "RecordListReport.h"
#include "ReportObjects.h"
#include "WeightGraphReport.h"
#include "platform/Clock.h"
#include "platform/FileServices.h"
#include "platform/Locale.h"
#include "platform/Settings.h"
#include "templates/TemplateEngine.h"

#if __has_include("reports/VTTemplateFilters.h")
#include "reports/VTTemplateFilters.h"
// Defined only when the filter header is present, so loadReportFilters compiles either way.
#define VANTREL_HAVE_REPORT_FILTERS 1
#endif

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vantrel {

VTReport::VTReport() = default;
VTReport::~VTReport() = default;

// Builds fresh instances on each call; the order here is the order of the list that callers see.
std::vector<std::unique_ptr<VTReport>> VTReport::availableReports() {
    std::vector<std::unique_ptr<VTReport>> list;
    list.push_back(std::make_unique<RecentGlucAvgReport>());
    list.push_back(std::make_unique<LogbookCategoryReport>());
    list.push_back(std::make_unique<LogbookReport>());
    list.push_back(std::make_unique<RecordListReport>());
    list.push_back(std::make_unique<GraphReport>());
    list.push_back(std::make_unique<AvgGlucByCatReport>());
    list.push_back(std::make_unique<AvgGlucByMonth>());
    list.push_back(std::make_unique<AvgGlucByHour>());
    list.push_back(std::make_unique<GlucRangeReport>());
    list.push_back(std::make_unique<GlucRangeByCatReport>());
    list.push_back(std::make_unique<DailyFoodReport>());
    list.push_back(std::make_unique<MealListReport>());
    list.push_back(std::make_unique<MedTotalReport>());
    list.push_back(std::make_unique<ExerTotalReport>());
    list.push_back(std::make_unique<BloodPressureReport>());
    list.push_back(std::make_unique<WeightGraphReport>());
    list.push_back(std::make_unique<CSVExportReport>());
    list.push_back(std::make_unique<CSVMealExportReport>());
    list.push_back(std::make_unique<ClinicSummaryReport>());
    return list;
}

std::unique_ptr<VTReport> VTReport::reportNamed(std::string_view name) {
    for (auto& report : availableReports())
        if (report->className() == name || report->reportName() == name) return std::move(report);
    return nullptr;
}

// Each slash is doubled and each space becomes %20 before the path is wrapped as a file address
// ending in the reports folder.
std::string VTReport::baseURL() {
    std::string path;
    for (char c : FileServices::instance().resourceDir().string()) {
        if (c == '/')
            path += "//";
        else if (c == ' ')
            path += "%20";
        else
            path += c;
    }
    return "file:/" + path + "//reports//";
}

std::optional<std::string> VTReport::runReport(std::string* error) {
    loadRecords();
    prepVariables();
    // On a template file error nothing is returned, and html stays empty.
    if (!processTemplate(error)) return std::nullopt;
    return m_html;
}

void VTReport::loadRecords() {
    loadWith(m_filterSQL);
}

void VTReport::loadWith(const std::optional<std::string>& criteria) {
    // Without a data manager the report runs on an empty record list instead of failing.
    m_loaded = m_dataManager ? m_dataManager->loadRecords(criteria) : std::vector<VTRecordPtr>{};
    // Pages show meals by their totals: read all their lines at once rather than one query a meal.
    if (m_dataManager) m_dataManager->loadMealDetailsForRecords(m_loaded);
    // records() mirrors m_loaded as record objects until a subclass replaces it through
    // setRecords.
    m_records = recordListValue(m_loaded);
}

void VTReport::prepVariables() {
    // The time is taken here, so each run gets a fresh report time; before the first prepVariables
    // it holds a default Date.
    m_reportTime = Clock::instance().now();
    // The map is reset, so keys a subclass added on an earlier run do not carry over. Subclasses
    // call this first and then add their keys.
    m_variables = ValueMap();
    m_variables.set("records", m_records);
    m_variables.set("prefs", Value(ModelObjectPtr(std::make_shared<SettingsObject>(Settings::instance()))));
    m_variables.set("reportName", Value(m_reportName));
    m_variables.set("reportTime", Value(m_reportTime));
    m_variables.set("reportFilter", Value(m_filterDesc));
}

namespace {

// Walks the bytes as UTF-8 sequences. The lead byte gives 0 to 3 continuation bytes, each of which
// must start with the bits 10, and a sequence that runs past the end fails.
bool isUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Example: 0xC3 has top bits 110 and gives 1 continuation byte, 0xE2 gives 2, 0xF0 gives
        // 3, and a lone continuation byte such as 0x80 gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        i += extra + 1;
    }
    return true;
}

// The template file's text; none with the reason when it cannot be used.
std::optional<std::string> readTemplate(const std::string& baseName, std::string* error) {
    const auto path = FileServices::instance().resourcePath("reports") / (baseName + ".html");
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = "report template \"" + path.string() + "\" " + why;
        return std::nullopt;
    };
    std::error_code ec;
    // is_regular_file with an error code does not throw, so a folder, or a path it cannot inspect,
    // is reported as missing.
    if (!std::filesystem::is_regular_file(path, ec)) return fail("is missing");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    // bad() catches a read error that happened during the stream copy, after the open succeeded.
    if (in.bad()) return fail("cannot be read");
    // Pages are written out as UTF-8; a template in another encoding would garble them.
    if (!isUtf8(text.str())) return fail("is not UTF-8 text");
    return text.str();
}

} // namespace

void VTReport::loadReportFilters(TemplateEngine& engine) {
    // The report filters of the pages (dates, glucose colours, CSV and HTML escaping, timeline).
#ifdef VANTREL_HAVE_REPORT_FILTERS
    VTTemplateFilters::registerWithEngine(engine);
#else
    (void)engine;
#endif
}

bool VTReport::processTemplate(std::string* error) {
    m_html.clear();
    std::string joined;
    // Header, body and footer are read in that order and joined into one template. A part set to
    // none is skipped, and the first unreadable file stops before any rendering.
    for (const auto* name : {&m_templateHeaderFile, &m_templateBodyFile, &m_templateFooterFile}) {
        if (!*name) continue;
        const auto text = readTemplate(**name, error);
        if (!text) return false;
        joined += *text;
    }
    auto engine = TemplateEngine::templateEngine();
    // The engine gets this report as its delegate and gets the report filters before it renders.
    engine->setDelegate(this);
    engine->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*engine));
    loadReportFilters(*engine);
    // A render that yields nothing becomes an empty page but still counts as success; only
    // template file errors return false.
    m_html = engine->processTemplate(joined, m_variables).value_or(std::string());
    return true;
}

std::string VTReport::glucValueToRoundedString(double value) const {
    // Example: 123.46 shows as 123 with mg/dL units and as 123.5 otherwise.
    return Locale::instance().formatNumber(Settings::instance().getBool("mgdlUnits") ? "%.0f" : "%.1f",
                                           value);
}

std::optional<std::string> VTReport::filterSQLForType(std::string_view type) const {
    const std::string condition = "Type='" + std::string(type) + "'";
    // Without a filter the type condition stands alone; with one it is joined after AND, e.g. the
    // filter's condition followed by AND Type='Weight'.
    if (!m_filterSQL) return condition;
    return *m_filterSQL + " AND " + condition;
}

std::vector<std::pair<std::shared_ptr<VTCategory>, std::vector<VTRecordPtr>>>
VTReport::loadedByCategory() const {
    std::vector<std::pair<std::shared_ptr<VTCategory>, std::vector<VTRecordPtr>>> groups;
    if (!dataManager()) return groups;
    // Each category scans every loaded record, and each group keeps the load order of its records.
    for (const auto& category : dataManager()->categoryList()) {
        std::vector<VTRecordPtr> inCategory;
        for (const auto& r : m_loaded)
            if (r->catID() == category->catID()) inCategory.push_back(r);
        if (!inCategory.empty()) groups.emplace_back(category, std::move(inCategory));
    }
    return groups;
}

void VTReport::becomeCsvExport(std::string bodyFile) {
    m_templateHeaderFile.reset();
    m_templateBodyFile = std::move(bodyFile);
    m_templateFooterFile.reset();
    m_allowsSave = true;
    m_saveOnly = true;
    m_allowsPrint = false;
    m_allowsPDF = false;
    m_saveFileExtension = "csv";
}

ValueMapPtr VTReport::statisticsRow(const std::vector<VTRecordPtr>& records) const {
    // lo and hi take the first value and then narrow. With no records, avg, min and max all stay 0
    // and count is 0. Example: values 5, 7 and 9 give avg 7, min 5, max 9 and count 3.
    double sum = 0, lo = 0, hi = 0;
    bool first = true;
    for (const auto& r : records) {
        const double v = r->value();
        sum += v;
        lo = first ? v : std::min(lo, v);
        hi = first ? v : std::max(hi, v);
        first = false;
    }
    const double avg = records.empty() ? 0.0 : sum / static_cast<double>(records.size());
    auto row = std::make_shared<ValueMap>();
    row->set("avg", Value(glucValueToRoundedString(avg)));
    row->set("min", Value(glucValueToRoundedString(lo)));
    row->set("max", Value(glucValueToRoundedString(hi)));
    row->set("count", Value(records.size()));
    return row;
}

std::string VTReport::dayName(const VTRecord& record) {
    // A record without a time is named by the date of a default Date.
    return Locale::instance().formatDate(record.time().value_or(Date{}), Locale::Style::Short,
                                         Locale::Style::None);
}

std::vector<ValueMapPtr>
VTReport::groupByDay(const std::vector<VTRecordPtr>& records,
                     const std::function<ValueMapPtr(const std::string& dayname)>& make,
                     const std::function<void(ValueMap& day, const VTRecordPtr& record)>& add) {
    const Locale& locale = Locale::instance();
    std::vector<ValueMapPtr> days;
    std::string current;
    // The local day of the current name: records inside it share the name, so it is written once a
    // day rather than once a record.
    Date dayStart, dayEnd;
    for (const auto& r : records) {
        const Date t = r->time().value_or(Date{});
        // A new name is worked out only when the record falls outside the cached local day, so a
        // run of records from one day formats the date once.
        if (days.empty() || t < dayStart || t >= dayEnd) {
            std::string name = dayName(*r);
            dayStart = locale.startOfDay(t);
            // The start of the day of a point 30 hours after this day's start lands in the next
            // local day even on 23- or 25-hour days, which gives the exclusive end.
            dayEnd = locale.startOfDay(dayStart.addingSeconds(30 * 3600.0)); // 30 h: past any clock change
            // Only a name that differs from the last day's starts a new map, so the same day name
            // never appears twice in a row.
            if (days.empty() || name != current) {
                current = std::move(name);
                days.push_back(make(current));
            }
        }
        // add always gets the last map, which is the day just started or the one still running.
        add(*days.back(), r);
    }
    return days;
}

Value VTReport::listOf(const std::vector<ValueMapPtr>& maps) {
    ValueList items;
    items.reserve(maps.size());
    for (const auto& m : maps)
        items.push_back(Value(m));
    return Value::newList(std::move(items));
}

} // namespace vantrel
