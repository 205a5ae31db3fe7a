// Renders every report page (header, body, footer; the CSV bodies alone) from the templates in the
// build tree's resource folder over a realistic fixture, with hostile text in notes, labels, categories
// and foods, and has a real HTML parser and Python's csv module read the results back.
#include "PageFixture.h"
#include "app/FilterViewController.h"
#include "platform/Locale.h"
#if __has_include("reports/VTReport.h")
#include "reports/VTReport.h"
#endif
#include "reports/VTTemplateFilters.h"
#include "store/VTBPRecord.h"
#include "store/VTDataManager.h"
#include "store/VTMealRecord.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"
#include "templates/TemplateEngine.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <unicode/timezone.h>

namespace fs = std::filesystem;

namespace vantrel::test {
namespace {

// Texts a user may well type: they must come out as text, never as markup or extra CSV fields.
const char* const kHostileCategory = "Lunch <b>&</b> \"out\", 'late'";
// The newline tests that a line break inside a field survives CSV quoting. The manifest looks only
// for the first line.
const char* const kHostileNote =
    "Felt <img src=x onerror=alert(1)> shaky, \"very\" & tired\nsecond line, too";
// The CR LF and the closing table tags must stay inside their cell as text. The manifest looks for
// the part after the break.
const char* const kHostileCrlfNote = "pump site, changed\r\n</td></tr></table> \"ok\"";
const char* const kHostileFood = "Toast, \"buttered\" <script>alert(1)</script>";
const char* const kHostileServing = "1 slice\nthin & <small>";
const char* const kHostileMed = "Insulin <Rapid>, \"aspart\"";

// `body` is the base name of the template file. `csv` pages render from that template alone, with
// no header or footer.
struct Page {
    std::string reportName;
    std::string body;
    bool csv = false;
};

// The report classes' names and bodies, in the report list's order, and the clinic summary.
const std::vector<Page>& pages() {
    // The static list lives for the whole run. `renderAll` and `writeManifest` keep pointers to
    // its elements.
    static const std::vector<Page> list = {
        {"Recent Glucose Averages", "recentavg"},
        {"Logbook by Category", "logbookbycat"},
        {"Logbook by Time", "logbook"},
        {"Record Listing", "recordlist"},
        {"Record Graph", "graphreport"},
        {"Average Glucose by Category", "avgbycat"},
        {"Average Glucose by Month", "avgbymonth"},
        {"Average Glucose by Hour", "avgbyhour"},
        {"Glucose Ranges", "glucrange"},
        {"Glucose Ranges by Category", "glucrangebycat"},
        {"Daily Food Totals", "dailyfood"},
        {"Meal Listing", "meallist"},
        {"Medication Totals by Day", "totalgrid"},
        {"Blood Pressure Graph", "bpgraph"},
        {"Weight Graph", "weightgraph"},
        {"CSV Record Export", "csvexport", true},
        {"CSV Meal Export", "csvmealexport", true},
        {"Clinic Summary", "clinicsummary"},
    };
    return list;
}

// Binary mode keeps CR LF bytes as they are. A file that cannot be opened yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string jsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + json(items[i]);
    return out + "]";
}

Value list(ValueList items = {}) {
    return Value::newList(std::move(items));
}

class ReportPagesTest : public ::testing::Test {
protected:
    // Preferences get their defaults first, so the header text set next is the one used. Each test
    // opens its own copy of the default database.
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        // The header text holds markup characters and a newline. The manifest expects only its
        // first line.
        env.settings().setString("reportHeaderText", "Pat <Example> & \"family\"\nDOB 1970-01-01");
        // The programs take both the locale's zone and ICU's default zone (date_format) from TZ.
        Locale::setInstance(std::make_shared<Locale>("en_US", "America/New_York"));
        // The previous ICU default zone is kept so that TearDown can hand it back.
        m_savedZone.reset(icu::TimeZone::createDefault());
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
        out = env.path("pages");
        fs::create_directories(out);
    }
    void TearDown() override {
        dm.reset();
        Locale::setInstance(nullptr);
        // `adoptDefault` takes ownership, so the saved zone is released into it rather than
        // deleted.
        icu::TimeZone::adoptDefault(m_savedZone.release());
    }

    // The time is built in the locale's zone on a December 2026 day. The dereference relies on the
    // components being valid.
    static Date at(int day, int hour, int minute) {
        return *Locale::instance().dateFromComponents(2026, 12, day, hour, minute);
    }

    // The record is built but not saved, so callers can add foods or blood-pressure values before
    // calling `save`. A null label keeps the record type's own label.
    template <class R>
    std::shared_ptr<R> add(int day, int hour, int minute, double value, const char* label, int catID,
                           const std::string& note = "") {
        auto r = std::make_shared<R>(VTRecord::Blank{});
        r->setTime(at(day, hour, minute));
        r->setValue(value);
        if (label) r->setLabel(std::string(label));
        r->setCatID(catID);
        r->setNote(note);
        return r;
    }
    // A failed ASSERT here returns only from `save`, and the test goes on and fails later.
    void save(const std::shared_ptr<VTRecord>& r) { ASSERT_TRUE(dm->saveRecord(*r)); }

    // Protein, fat, fiber and sodium are fixed, so every food line has nonzero nutrient columns in
    // the meal export.
    static std::shared_ptr<VTFoodItem> food(const char* name, const char* serving, double servings,
                                            double carbs, double calories) {
        auto f = std::make_shared<VTFoodItem>();
        f->foodDesc = name;
        f->servingDesc = serving;
        f->servings = servings;
        f->carbs = carbs;
        f->calories = calories;
        f->protein = 3;
        f->totfat = 2.5;
        f->fiber = 1.2;
        f->sodium = 140;
        return f;
    }

    // Three days of everything, with hostile texts where users type.
    void fillFixture() {
        // The returned id is used both to file records under the hostile name and later to select
        // it in the filter test.
        hostileCat = dm->categoryIDForName(kHostileCategory);
        const int breakfast = 1, dinner = 3;
        save(add<VTGlucRecord>(3, 7, 10, 62, "mg/dL", breakfast, kHostileNote));
        save(add<VTGlucRecord>(3, 7, 50, 98, "mg/dL", breakfast));
        save(add<VTGlucRecord>(3, 12, 30, 212, "mg/dL", hostileCat, kHostileCrlfNote));
        save(add<VTGlucRecord>(4, 0, 1, 140, "mg/dL", 0));
        save(add<VTGlucRecord>(4, 23, 59, 70, "mg/dL", dinner));
        save(add<VTGlucRecord>(5, 8, 0, 181, "mg/dL", breakfast));
        save(add<VTGlucRecord>(5, 8, 3, 120, "mg/dL", breakfast));
        save(add<VTGlucRecord>(5, 8, 56, 45, "mg/dL", breakfast, "juice, 4 oz"));
        auto meal = add<VTMealRecord>(3, 7, 30, 0, nullptr, breakfast, "big \"breakfast\"");
        meal->setFoods(
            {food(kHostileFood, kHostileServing, 1.5, 30, 150), food("Milk", "1 cup", 1, 12, 100)});
        save(meal);
        auto lunch = add<VTMealRecord>(3, 12, 15, 0, nullptr, hostileCat);
        lunch->setFoods({food("Soup, tomato", "1 bowl", 1, 20, 90)});
        save(lunch);
        auto dinnerMeal = add<VTMealRecord>(4, 18, 40, 0, nullptr, dinner, "at <Mom's>");
        dinnerMeal->setFoods({food("Pasta", "1 cup", 2, 43, 220)});
        save(dinnerMeal);
        save(add<VTMedRecord>(3, 7, 35, 6, kHostileMed, breakfast));
        save(add<VTMedRecord>(4, 18, 35, 8, kHostileMed, dinner));
        save(add<VTMedRecord>(4, 22, 0, 20, "Glargine", 5));
        // The three exercises differ only in the case of their first letter, to test column order.
        for (const char* name : {"Walk", "bike", "Swim"})
            save(add<VTExerciseRecord>(4, 17, 0, 30, name, 6));
        save(add<VTNoteRecord>(4, 9, 0, 0, nullptr, 0, "Sick day: <fever> 38.5, \"flu\"?"));
        auto bp = add<VTBPRecord>(3, 8, 0, 0, nullptr, 0, "left arm, seated");
        bp->setSystolic(128);
        bp->setDiastolic(82);
        bp->setPulse(71);
        save(bp);
        auto bp2 = add<VTBPRecord>(5, 8, 5, 0, nullptr, 0);
        bp2->setSystolic(135);
        bp2->setDiastolic(88);
        bp2->setPulse(64);
        save(bp2);
        save(add<VTWeightRecord>(3, 6, 30, 182.4, "lb", 0));
        save(add<VTWeightRecord>(5, 6, 45, 181.2, "lb", 0, "after <run>"));
        // The records are reloaded from the database, so the expected values use what was stored
        // and the order in which the store returns it.
        records = dm->loadRecords();
        ASSERT_EQ(records.size(), 22u);
    }

    std::vector<VTRecordPtr> ofType(const std::string& type) const {
        std::vector<VTRecordPtr> out;
        for (const auto& r : records)
            if (r->typeString() == type) out.push_back(r);
        return out;
    }
    static Value values(const std::vector<VTRecordPtr>& rs) {
        ValueList l;
        for (const auto& r : rs)
            l.push_back(recordValue(r));
        return list(std::move(l));
    }
    // The short date without a time, in the locale's zone, such as "12/3/26".
    static std::string dayName(const VTRecord& r) {
        return Locale::instance().formatDate(*r.time(), Locale::Style::Short, Locale::Style::None);
    }
    // Consecutive records of one short date, as the reports group them.
    static std::vector<std::vector<VTRecordPtr>> byDay(const std::vector<VTRecordPtr>& rs) {
        std::vector<std::vector<VTRecordPtr>> days;
        for (const auto& r : rs) {
            if (days.empty() || dayName(*days.back().front()) != dayName(*r)) days.emplace_back();
            days.back().push_back(r);
        }
        return days;
    }
    // Averages and limits are passed as strings, and `key` names the label field each report uses:
    // label, catName or hourname.
    static Value statsRow(const char* key, const std::string& label, const char* avg, const char* min,
                          const char* max, int count) {
        return mapValue(ValueMap{{"avg", avg}, {"min", min}, {"max", max}, {"count", count}, {key, label}});
    }
    static Value rangeRows(int low, int high, int target, int other) {
        return list({mapValue({{"label", "Low&nbsp;(<70)"}, {"value", low}, {"color", "blue"}}),
                     mapValue({{"label", "High&nbsp;(>180)"}, {"value", high}, {"color", "red"}}),
                     mapValue({{"label", "Target&nbsp;(80-120)"}, {"value", target}, {"color", "green"}}),
                     mapValue({{"label", "Other"}, {"value", other}, {"color", "orange"}})});
    }

    // The variables of one report as its class builds them (shapes only: the numbers are made up).
    ValueMap variablesFor(const Page& page) {
        ValueMap v;
        const std::string& b = page.body;
        // `recs` starts as every record. Branches that need other shapes replace it, and pages
        // such as recordlist and csvexport keep it.
        Value recs = values(records);
        if (b == "recentavg") {
            // With no records, every window shows zeros and "a1c" is left out, so the empty-page
            // test sees the zero rows.
            const bool any = !records.empty();
            recs = list({statsRow("label", "Last 90 days", any ? "125" : "0", any ? "45" : "0",
                                  any ? "212" : "0", any ? 8 : 0),
                         statsRow("label", "Last 60 days", any ? "125" : "0", any ? "45" : "0",
                                  any ? "212" : "0", any ? 8 : 0),
                         statsRow("label", "Last 30 days", any ? "125" : "0", any ? "45" : "0",
                                  any ? "212" : "0", any ? 8 : 0),
                         statsRow("label", "Last 7 days", "0", "0", "0", 0)});
            if (any) v.set("a1c", 5.6826);
        } else if (b == "logbookbycat") {
            // Only categories used by at least one record become columns, in `categoryList` order.
            // The break stops one category from being added twice.
            std::vector<std::shared_ptr<VTCategory>> cats;
            for (const auto& c : dm->categoryList())
                for (const auto& r : records)
                    if (r->catID() == c->catID()) {
                        cats.push_back(c);
                        break;
                    }
            ValueList catValues, days;
            for (const auto& c : cats)
                catValues.push_back(categoryValue(c));
            for (const auto& day : byDay(records)) {
                ValueMap m{{"dayname", dayName(*day.front())}};
                // Only types with records anywhere get a key. Each type gets one cell per category
                // column, and a cell may be empty on that day.
                for (const auto& type : VTRecord::allTypeStrings()) {
                    if (ofType(type).empty()) continue;
                    ValueList columns;
                    for (const auto& c : cats) {
                        ValueList cell;
                        for (const auto& r : day)
                            if (r->typeString() == type && r->catID() == c->catID())
                                cell.push_back(recordValue(r));
                        columns.push_back(list(std::move(cell)));
                    }
                    m.set(type, list(std::move(columns)));
                }
                days.push_back(mapValue(std::move(m)));
            }
            recs = list(std::move(days));
            v.set("categories", list(std::move(catValues)));
        } else if (b == "logbook") {
            ValueList days;
            for (const auto& day : byDay(records)) {
                ValueMap m{{"dayname", dayName(*day.front())}};
                // Unlike the category logbook, every type key is set, even when a day has none of
                // that type.
                for (const char* type :
                     {"Glucose", "Food", "Medication", "Exercise", "Note", "BP", "Weight"}) {
                    std::vector<VTRecordPtr> of;
                    for (const auto& r : day)
                        if (r->typeString() == type) of.push_back(r);
                    m.set(type, values(of));
                }
                days.push_back(mapValue(std::move(m)));
            }
            recs = list(std::move(days));
        } else if (b == "graphreport") {
            ValueMap graph;
            // Only types with records get a series in `graphdata`.
            for (const auto& type : VTRecord::allTypeStrings())
                if (auto of = ofType(type); !of.empty()) graph.set(type, values(of));
            v.set("graphdata", mapValue(std::move(graph)));
        } else if (b == "avgbycat" || b == "avgbymonth" || b == "avgbyhour") {
            ValueList rows;
            if (!records.empty()) {
                if (b == "avgbycat") {
                    rows.push_back(statsRow("catName", "Breakfast", "101", "45", "181", 5));
                    rows.push_back(statsRow("catName", kHostileCategory, "212", "212", "212", 1));
                } else if (b == "avgbymonth") {
                    rows.push_back(statsRow("label", "Dec 2026", "116", "45", "212", 8));
                } else {
                    rows.push_back(statsRow("hourname", "7:00\u202fAM", "80", "62", "98", 2));
                    rows.push_back(statsRow("hourname", "8:00\u202fAM", "115", "45", "181", 3));
                }
            }
            recs = list(std::move(rows));
        } else if (b == "glucrange") {
            recs = records.empty() ? rangeRows(0, 0, 0, 0) : rangeRows(2, 2, 2, 2);
        } else if (b == "glucrangebycat") {
            ValueList rows;
            if (!records.empty()) {
                rows.push_back(
                    mapValue({{"catName", "Breakfast"}, {"catID", 1}, {"catData", rangeRows(2, 1, 1, 1)}}));
                rows.push_back(mapValue({{"catName", kHostileCategory},
                                         {"catID", hostileCat},
                                         {"catData", rangeRows(0, 1, 0, 0)}}));
            }
            recs = list(std::move(rows));
        } else if (b == "dailyfood" || b == "meallist") {
            ValueList days;
            // Each meal's totals become one food line of a blank meal. The `daytotal` of that meal
            // then adds up the whole day.
            for (const auto& day : byDay(ofType("Food"))) {
                auto total = std::make_shared<VTMealRecord>(VTRecord::Blank{});
                std::vector<VTFoodItemPtr> lines;
                for (const auto& meal : day)
                    lines.push_back(std::static_pointer_cast<VTMealRecord>(meal)->totals());
                total->setFoods(lines);
                days.push_back(mapValue({{"dayname", dayName(*day.front())},
                                         {"meals", values(day)},
                                         {"daytotal", recordValue(total)}}));
            }
            recs = list(std::move(days));
        } else if (b == "totalgrid") {
            const auto meds = ofType("Medication");
            if (!meds.empty()) {
                // The two column names and the day rows are fixed values in the shape of the
                // medication totals report.
                v.set("collist", list({"Glargine", kHostileMed}));
                recs = list({mapValue({{"dayname", "12/3/26"}, {"totals", list({0.0, 6.0})}}),
                             mapValue({{"dayname", "12/4/26"}, {"totals", list({20.0, 8.5})}})});
            } else {
                v.set("collist", list());
                recs = list();
            }
        } else if (b == "bpgraph") {
            recs = values(ofType("BP"));
        } else if (b == "weightgraph") {
            const auto w = ofType("Weight");
            recs = values(w);
            if (!w.empty()) {
                v.set("maxweight", 182.4);
                v.set("minweight", 181.2);
            }
        } else if (b == "csvmealexport") {
            recs = values(ofType("Food"));
        } else if (b == "clinicsummary") {
            const auto g = ofType("Glucose");
            recs = values(g);
            v.set("count", static_cast<int>(g.size()));
            ValueList bands, hourly;
            const char* names[] = {"Very low", "Low", "In range", "High", "Very high"};
            // An empty Value marks an open end. `hasValue` keeps "lo" off the first band and "hi"
            // off the last.
            const Value los[] = {Value(), 54, 70, 180, 250};
            const Value his[] = {54, 70, 180, 250, Value()};
            const int counts[] = {1, 1, 4, 2, 0};
            for (int i = 0; i < 5; ++i) {
                ValueMap band{{"label", names[i]}, {"count", g.empty() ? 0 : counts[i]}};
                if (los[i].hasValue()) band.set("lo", los[i]);
                if (his[i].hasValue()) band.set("hi", his[i]);
                // The percentages are shares of the 8 glucose readings: the 4 in range give 50.
                if (!g.empty()) band.set("percent", counts[i] * 100.0 / 8);
                bands.push_back(mapValue(std::move(band)));
            }
            for (int h = 0; h < 24; ++h) {
                ValueMap hour{{"hour", h}, {"count", 0}};
                // Only five hours get percentiles, built from `60 + h * 6`. For example, hour 7
                // gives p5 102, p50 132 and p95 182.
                if (!g.empty() && (h == 0 || h == 7 || h == 8 || h == 12 || h == 23)) {
                    const double base = 60 + h * 6;
                    hour.set("count", 2);
                    hour.set("p5", base);
                    hour.set("p25", base + 15.5);
                    hour.set("p50", base + 30);
                    hour.set("p75", base + 52.25);
                    hour.set("p95", base + 80);
                }
                hourly.push_back(mapValue(std::move(hour)));
            }
            if (!g.empty()) {
                v.set("days", 3);
                v.set("mean", 116.0);
                v.set("sd", 57.3);
                v.set("cv", 49.4);
                // `3.31 + 0.02392 × 116` is about 6.08, and `(116 + 77.3) / 35.6` is about 5.43.
                v.set("gmi", 3.31 + 0.02392 * 116.0);
                v.set("ea1c", (116.0 + 77.3) / 35.6);
            }
            v.set("bands", list(std::move(bands)));
            v.set("hourly", list(std::move(hourly)));
        }
        v.set("records", recs);
        v.set("prefs", Value(ModelObjectPtr(std::make_shared<PrefsObject>())));
        v.set("reportName", page.reportName);
        // A fixed report time keeps the rendered pages the same from run to run, as the golden
        // comparison needs.
        v.set("reportTime", at(6, 9, 30));
        v.set("reportFilter", "<p>Record types: All</p><p>Dates: All</p><p>Categories: All</p>");
        return v;
    }

    // Header, body and footer (the body alone for CSV), as the report framework joins them.
    std::string render(const Page& page) {
        // Header, body and footer are joined into one text and processed once, so all three see
        // the same variables.
        const fs::path dir = TestEnvironment::resourceDir() / "reports";
        std::string text;
        for (const std::string& name : page.csv ? std::vector<std::string>{page.body}
                                                : std::vector<std::string>{"header", page.body, "footer"}) {
            const fs::path file = dir / (name + ".html");
            // This is an EXPECT, so a missing template is reported and rendering goes on with the
            // files that exist.
            EXPECT_TRUE(fs::exists(file)) << file;
            text += readFile(file);
        }
        auto engine = TemplateEngine::templateEngine();
        engine->setMatcher(TemplateMatcher::matcherWithTemplateEngine(*engine));
        VTTemplateFilters::registerWithEngine(*engine);
        // A failed render yields the marker text, which the checker then reads in place of a page.
        return engine->processTemplate(text, variablesFor(page)).value_or("<no output>");
    }

    std::string fileName(const Page& page) const { return page.body + (page.csv ? ".csv" : ".html"); }

    // Renders every page into out and writes the checker's manifest: the rows each CSV must read back
    // as, and texts each page must show (as text, after the parser's decoding).
    // Renders every page into out from the fixture's variables.
    void renderAll(bool withRecords) {
        // Pairs of output file name and a pointer into `pages()`. The pointers stay valid because
        // the list is static.
        std::vector<std::pair<std::string, const Page*>> files;
        for (const auto& page : pages()) {
            writeFile(out / fileName(page), render(page));
            files.emplace_back(fileName(page), &page);
        }
        writeManifest(files, withRecords);
    }

    // The checker's manifest: texts each page must show (as text, after the parser's decoding) and the
    // rows each CSV must read back as.
    void writeManifest(const std::vector<std::pair<std::string, const Page*>>& files, bool withRecords) {
        // The manifest is assembled as text, with every string going through `json()`.
        std::string manifest = "{\"pages\": {";
        bool first = true;
        for (const auto& [file, page] : files) {
            std::vector<std::string> texts = {page->reportName};
            // CSV pages have no header, so only HTML pages must show the first line of the header
            // text.
            if (!page->csv) texts.push_back("Pat <Example> & \"family\"");
            // Empty pages must say "No ..." except recentavg and glucrange, which print zero rows
            // even without records.
            if (!withRecords && !page->csv && page->body != "recentavg" && page->body != "glucrange")
                texts.push_back("No ");
            if (withRecords) {
                if (page->body == "recordlist" || page->body == "logbook") {
                    texts.push_back("Felt <img src=x onerror=alert(1)> shaky, \"very\" & tired");
                    texts.push_back("</td></tr></table> \"ok\"");
                }
                if (page->body == "meallist") texts.push_back(kHostileFood);
                if (page->body == "avgbycat" || page->body == "glucrangebycat" ||
                    page->body == "logbookbycat")
                    texts.push_back(kHostileCategory);
                if (page->reportName == "Medication Totals by Day") texts.push_back(kHostileMed);
            }
            manifest +=
                std::string(first ? "" : ",") + "\n  " + json(file) + ": {\"texts\": " + jsonList(texts);
            first = false;
            // Only the two CSV exports get "rows": the header row first, then one row per expected
            // record or food line.
            if (page->body == "csvexport" || page->body == "csvmealexport") {
                manifest += ", \"rows\": [" + jsonList(csvHeader(page->body));
                for (const auto& row : expectedCsvRows(page->body))
                    manifest += ",\n    " + jsonList(row);
                manifest += "]";
            }
            manifest += "}";
        }
        manifest += "\n}}\n";
        writeFile(out / "manifest.json", manifest);
    }

    static std::vector<std::string> csvHeader(const std::string& body) {
        if (body == "csvexport") return {"Type", "Date", "Time", "Value", "Label", "Note", "Category"};
        return {"Date",     "Time",     "Category",     "Meal note", "Food",          "Serving",
                "Servings", "Calories", "Fat calories", "Total fat", "Saturated fat", "Cholesterol",
                "Sodium",   "Carbs",    "Fiber",        "Sugars",    "Protein"};
    }

    // The expected fields come from the reloaded records, formatted in the locale's zone. In the
    // meal export each food is one row that repeats its meal's date, time, category and note.
    std::vector<std::vector<std::string>> expectedCsvRows(const std::string& body) {
        auto day = [](const VTRecord& r) {
            return Locale::instance().formatPattern(*r.time(), "yyyy-MM-dd");
        };
        auto time = [](const VTRecord& r) { return Locale::instance().formatPattern(*r.time(), "HH:mm:ss"); };
        // Numbers use Value's text form.
        auto number = [](double d) { return Value(d).textForm(); };
        std::vector<std::vector<std::string>> rows;
        if (body == "csvexport") {
            for (const auto& r : records)
                rows.push_back({r->typeString(), day(*r), time(*r), r->valueString(),
                                r->displayLabel().value_or(""), r->note(), r->catString().value_or("")});
            return rows;
        }
        for (const auto& r : ofType("Food")) {
            for (const auto& f : std::static_pointer_cast<VTMealRecord>(r)->foods())
                rows.push_back({day(*r), time(*r), r->catString().value_or(""), r->note(),
                                f->foodDesc.value_or(""), f->servingDesc.value_or(""), number(f->servings),
                                number(f->calories), number(f->fatcal), number(f->totfat), number(f->satfat),
                                number(f->cholesterol), number(f->sodium), number(f->carbs), number(f->fiber),
                                number(f->sugars), number(f->protein)});
        }
        return rows;
    }

    // To look at the pages in a browser: VANTREL_REPORT_PAGES_DIR names a folder that receives the
    // pages beside a copy of the reports folder's style sheet, script and chart library.
    void keepPages(const std::string& subfolder, std::vector<std::string> files = {}) {
        if (files.empty())
            for (const auto& page : pages())
                files.push_back(fileName(page));
        const char* keep = std::getenv("VANTREL_REPORT_PAGES_DIR");
        if (!keep) return;
        const fs::path dir = fs::path(keep) / subfolder;
        fs::create_directories(dir);
        // The whole reports folder is copied so the kept pages find their style sheet, script and
        // chart files.
        fs::copy(TestEnvironment::resourceDir() / "reports", dir,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const auto& file : files)
            fs::copy_file(out / file, dir / file, fs::copy_options::overwrite_existing);
    }

    // The checker's exit status, with its output in *report.
    int runChecker(std::string* report) {
        // Both the checker's output and its errors go to one log file, which is read back even
        // when the checker fails.
        const fs::path script = fs::path(VANTREL_SOURCE_DIR) / "tests/reports/check_pages.py";
        const fs::path log = env.path("checker.log");
        const std::string command =
            "python3 '" + script.string() + "' '" + out.string() + "' > '" + log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        *report = readFile(log);
        // A checker that did not exit normally, such as one killed by a signal, gives −1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> dm;
    std::vector<VTRecordPtr> records;
    // This stays 0 until `fillFixture` runs, which the empty-page test never calls.
    int hostileCat = 0;
    fs::path out;
    std::unique_ptr<icu::TimeZone> m_savedZone;
};

// The header, footer and each page template must exist and be non-empty, and every byte must be
// below 0x80. The ASSERT stops at the first bad byte and reports its offset.
TEST_F(ReportPagesTest, TemplatesAreSevenBitTextAndEveryReportHasOne) {
    const fs::path dir = TestEnvironment::resourceDir() / "reports";
    for (const char* name : {"header", "footer"})
        ASSERT_TRUE(fs::exists(dir / (std::string(name) + ".html"))) << name;
    for (const auto& page : pages()) {
        const std::string text = readFile(dir / (page.body + ".html"));
        ASSERT_FALSE(text.empty()) << page.body;
        for (std::size_t i = 0; i < text.size(); ++i)
            ASSERT_LT(static_cast<unsigned char>(text[i]), 0x80) << page.body << " at byte " << i;
    }
    for (const char* vendored : {"vendor/uplot/uPlot.iife.min.js", "vendor/uplot/uPlot.min.css",
                                 "vendor/uplot/LICENSE", "report.css", "report.js"})
        EXPECT_TRUE(fs::exists(dir / vendored)) << vendored;
}

TEST_F(ReportPagesTest, EveryPageParsesAndEveryCsvReadsBackFieldForField) {
    fillFixture();
    renderAll(true);
    keepPages("");
    std::string report;
    // The checker passes with status 0. Its log is printed only when it fails.
    EXPECT_EQ(runChecker(&report), 0) << report;
}

TEST_F(ReportPagesTest, PagesWithoutRecordsAreValidAndSaySo) {
    // `fillFixture` is not called, so `records` is empty and every report gets its empty-shape
    // variables.
    renderAll(false);
    keepPages("empty");
    std::string report;
    EXPECT_EQ(runChecker(&report), 0) << report;
    // The CSV exports keep their header row.
    EXPECT_EQ(readFile(out / "csvexport.csv"),
              "\"Type\",\"Date\",\"Time\",\"Value\",\"Label\",\"Note\",\"Category\"\n");
}

// A few whole pages, header and footer included, against the files under tests/data/reports.
// VANTREL_UPDATE_GOLDEN=1 writes them anew after a deliberate change of the templates.
TEST_F(ReportPagesTest, GoldenPages) {
    // Only five pages are compared. Comparing sizes first gives a short message, and the equality
    // check avoids printing two whole pages.
    fillFixture();
    const fs::path goldenDir = fs::path(VANTREL_TEST_DATA_DIR) / "reports";
    const bool update = std::getenv("VANTREL_UPDATE_GOLDEN") != nullptr;
    for (const auto& page : pages()) {
        if (page.body != "recordlist" && page.body != "logbook" && page.body != "dailyfood" &&
            page.body != "csvexport" && page.body != "clinicsummary")
            continue;
        const std::string text = render(page);
        const fs::path golden = goldenDir / fileName(page);
        // In update mode each page is written as the new golden file and not compared.
        if (update) {
            fs::create_directories(goldenDir);
            writeFile(golden, text);
            continue;
        }
        ASSERT_TRUE(fs::exists(golden)) << golden;
        const std::string expected = readFile(golden);
        EXPECT_EQ(text.size(), expected.size()) << page.body;
        EXPECT_TRUE(text == expected) << page.body << ": differs from " << golden;
    }
}

#if __has_include("reports/VTReport.h")
// The same checks over the pages of the report classes themselves.
TEST_F(ReportPagesTest, TheReportsOwnPagesParseAndReadBack) {
    // Every available report runs over the fixture database with no filter SQL and the "All"
    // description.
    fillFixture();
    std::vector<std::pair<std::string, const Page*>> files;
    // The Page objects are held through `unique_ptr`, so the pointers kept in `files` stay valid
    // when `made` grows.
    std::vector<std::unique_ptr<Page>> made;
    for (const auto& report : VTReport::availableReports()) {
        report->setDataManager(dm);
        report->setFilterSQL(std::nullopt);
        report->setFilterDesc("<p>Record types: All</p><p>Dates: All</p><p>Categories: All</p>");
        std::string error;
        const auto text = report->runReport(&error);
        ASSERT_TRUE(text) << report->className() << ": " << error;
        const std::string body = report->templateBodyFile().value_or("");
        made.push_back(std::make_unique<Page>(Page{report->reportName(), body, report->saveOnly()}));
        const std::string file = report->className() + (report->saveOnly() ? ".csv" : ".html");
        writeFile(out / file, *text);
        files.emplace_back(file, made.back().get());
    }
    // The test expects 19 report classes.
    ASSERT_EQ(files.size(), 19u);
    // Each page's expected texts are chosen by its template body and report name, as for the
    // template pages.
    writeManifest(files, true);
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.first);
    keepPages("reports", names);
    std::string report;
    EXPECT_EQ(runChecker(&report), 0) << report;
}

// The record filter's description names the chosen categories; the pages print it as HTML, so the
// names in it must be text, however they are spelt.
TEST_F(ReportPagesTest, TheFilterDescriptionShowsCategoryNamesAsText) {
    // Only the hostile-named category, a script-named one and "a & b" stay selected, so the filter
    // description must name all three.
    fillFixture();
    const char* const script = "<script>alert(1)</script>";
    const int scriptCat = dm->categoryIDForName(script);
    const int ampCat = dm->categoryIDForName("a & b");
    // The controller gets the data manager through the lambda, at the time it asks for it.
    FilterViewController filter([this] { return dm; });
    filter.viewDidLoad();
    for (const auto& c : filter.categories())
        if (c->catID() != scriptCat && c->catID() != ampCat && c->catID() != hostileCat) c->deselect();
    filter.setSQL();
    const std::string& desc = filter.filterDesc();
    // The raw script tag must be absent and its escaped form present. `&` becomes `&amp;`, `"`
    // becomes `&quot;` and `'` becomes `&#39;`.
    EXPECT_EQ(desc.find(script), std::string::npos) << desc;
    EXPECT_NE(desc.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << desc;
    EXPECT_NE(desc.find("a &amp; b"), std::string::npos) << desc;
    EXPECT_NE(desc.find("Lunch &lt;b&gt;&amp;&lt;/b&gt; &quot;out&quot;, &#39;late&#39;"), std::string::npos)
        << desc;

    std::string manifest = "{\"pages\": {";
    int written = 0;
    for (const auto& report : VTReport::availableReports()) {
        if (report->saveOnly()) continue; // the CSV exports have no header
        report->setDataManager(dm);
        report->setFilterSQL(filter.filterSQL());
        report->setFilterDesc(desc);
        std::string error;
        const auto text = report->runReport(&error);
        ASSERT_TRUE(text) << report->className() << ": " << error;
        // Each report must keep the description escaped in its own output, not only in the
        // controller's text.
        EXPECT_EQ(text->find(script), std::string::npos) << report->className();
        const std::string file = report->className() + ".html";
        writeFile(out / file, *text);
        // The checker must find "Categories: " and the three names as text after HTML decoding.
        manifest += std::string(written++ ? "," : "") + "\n  " + json(file) +
                    ": {\"texts\": " + jsonList({"Categories: ", script, "a & b", kHostileCategory}) + "}";
    }
    // The test expects 17 reports with an HTML page.
    EXPECT_EQ(written, 17);
    writeFile(out / "manifest.json", manifest + "\n}}\n");
    std::string report;
    EXPECT_EQ(runChecker(&report), 0) << report;
}
#endif

} // namespace
} // namespace vantrel::test
