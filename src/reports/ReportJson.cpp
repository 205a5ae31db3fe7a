/*
 * Turns report values and variables into JSON text. JsonWriter appends to its public out string.
 * value walks each Value kind recursively, writing records, categories and food items as objects
 * with named fields, and text escapes characters and checks UTF-8. valueJson writes a single
 * value, while variablesJson writes the report's variables as one object without prefs.
 */
#include "ReportJson.h"

#include "ReportObjects.h"
#include "VTReport.h"
#include "platform/Locale.h"
#include "store/VTBPRecord.h"
#include "store/VTMealRecord.h"

#include <charconv>
#include <cmath>

namespace vantrel {

namespace {

class JsonWriter {
public:
    // The offset from GMT at the run time is taken once, so every jsTime in one output uses the
    // same offset, even for records on the other side of a clock change.
    explicit JsonWriter(Date runTime)
        : m_offset(Locale::instance().secondsFromGMT(runTime)) {}

    std::string out;

    void null() { out += "null"; }
    // JSON has no NaN or infinity, so those are written as null. to_chars gives the shortest text
    // that reads back to the same double, so 0.1 is written as 0.1.
    void number(double v) {
        if (!std::isfinite(v)) return null();
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }
    void integer(std::int64_t v) { out += std::to_string(v); }
    void text(std::string_view s);
    void optionalText(const std::optional<std::string>& s) { s ? text(*s) : null(); }
    // Adds a comma unless the key directly follows an opening brace. out must already hold the
    // object's opening brace.
    void key(std::string_view k) {
        if (out.back() != '{') out += ',';
        text(k);
        out += ':';
    }

    void value(const Value& v);
    void record(const VTRecord& r);
    void foodItem(const VTFoodItem& f);

private:
    int m_offset;
};

void JsonWriter::text(std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Copy a well-formed UTF-8 sequence; a stray byte from a damaged file becomes U+FFFD.
            const int extra = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 0;
            bool ok = extra > 0 && i + static_cast<std::size_t>(extra) < s.size();
            for (int k = 1; ok && k <= extra; ++k)
                ok = (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) >> 6) == 0x2;
            if (ok) {
                out.append(s.substr(i, static_cast<std::size_t>(extra) + 1));
                i += static_cast<std::size_t>(extra);
            } else {
                // One U+FFFD is written per bad byte, and the scan resumes at the next byte.
                out += "\xEF\xBF\xBD";
            }
        }
    }
    out += '"';
}

void JsonWriter::foodItem(const VTFoodItem& f) {
    out += '{';
    key("recID");
    integer(f.recID);
    key("foodDesc");
    optionalText(f.foodDesc);
    key("servingDesc");
    optionalText(f.servingDesc);
    key("servings");
    number(f.servings);
    for (const auto& name : VTFoodItem::nutrientNames()) {
        key(name);
        // The result of nutrient is dereferenced, so it must have a value for every name that
        // nutrientNames lists.
        number(*f.nutrient(name));
    }
    out += '}';
}

void JsonWriter::record(const VTRecord& r) {
    const std::string type = r.typeString();
    // time is in seconds since 1970, while jsTime is local time in milliseconds. For example, 1000
    // s with an offset of 3600 gives 4600000.
    const double seconds = r.time() ? r.time()->secondsSince1970 : 0.0;
    out += '{';
    key("recID");
    integer(r.recID());
    key("type");
    text(type);
    key("catID");
    integer(r.catID());
    key("note");
    text(r.note());
    key("time");
    r.time() ? number(seconds) : null();
    key("jsTime");
    r.time() ? number((seconds + m_offset) * 1000.0) : null();
    key("value");
    // BP records write a null value, and their readings go into systolic, diastolic and pulse
    // below.
    type == "BP" ? null() : number(r.value());
    key("valueString");
    text(r.valueString());
    key("displayLabel");
    const auto shown = r.displayLabel();
    // An empty display label is written as null, the same as a missing one.
    shown && !shown->empty() ? text(*shown) : null();
    key("label");
    // Only these four types write a label; all other types write null.
    const bool hasLabel = type == "Glucose" || type == "Medication" || type == "Exercise" || type == "Weight";
    hasLabel ? optionalText(r.label()) : null();
    if (const auto* bp = dynamic_cast<const VTBPRecord*>(&r)) {
        for (const auto& [name, field] : {std::pair{"systolic", &bp->systolic()},
                                          {"diastolic", &bp->diastolic()},
                                          {"pulse", &bp->pulse()}}) {
            // A missing systolic, diastolic or pulse reading is written as null.
            key(name);
            *field ? integer(**field) : null();
        }
    }
    // Meals also carry their totals and each food line as nested food objects.
    if (const auto* meal = dynamic_cast<const VTMealRecord*>(&r)) {
        key("totals");
        foodItem(*meal->totals());
        key("foods");
        out += '[';
        bool first = true;
        for (const auto& line : meal->foods()) {
            if (!first) out += ',';
            first = false;
            foodItem(*line);
        }
        out += ']';
    }
    out += '}';
}

void JsonWriter::value(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Absent:
        return null();
    case Value::Kind::Text:
        return text(*v.text());
    case Value::Kind::Integer:
        return integer(*v.integer());
    case Value::Kind::Real:
        return number(*v.real());
    case Value::Kind::Boolean:
        out += *v.boolean() ? "true" : "false";
        return;
    case Value::Kind::Date:
        // Dates are written as plain seconds since 1970, without the local offset that jsTime
        // adds.
        return number(v.date()->secondsSince1970);
    case Value::Kind::List: {
        out += '[';
        bool first = true;
        for (const auto& item : *v.list()) {
            if (!first) out += ',';
            first = false;
            value(item);
        }
        out += ']';
        return;
    }
    case Value::Kind::Map:
        out += '{';
        for (const auto& [k, item] : *v.map()) {
            key(k);
            value(item);
        }
        out += '}';
        return;
    case Value::Kind::Object:
        // Objects are tried as a record, then a category, then a food item, and any other object
        // falls back to its description string.
        if (const auto* r = dynamic_cast<const RecordObject*>(v.object().get())) return record(*r->record());
        if (const auto* c = dynamic_cast<const CategoryObject*>(v.object().get())) {
            out += '{';
            key("catID");
            integer(c->category()->catID());
            key("name");
            text(c->category()->catName());
            out += '}';
            return;
        }
        if (const auto* f = dynamic_cast<const FoodItemObject*>(v.object().get()))
            return foodItem(*f->item());
        return text(v.object()->description());
    }
}

} // namespace

// The run time only sets the offset used for the jsTime of records.
std::string ReportJson::valueJson(const Value& value, Date runTime) {
    JsonWriter w(runTime);
    w.value(value);
    return std::move(w.out);
}

std::string ReportJson::variablesJson(const VTReport& report) {
    JsonWriter w(report.reportTime());
    w.out += '{';
    for (const auto& [k, item] : report.variables()) {
        // prefs is left out of the output.
        if (k == "prefs") continue;
        w.key(k);
        w.value(item);
    }
    w.out += '}';
    return std::move(w.out);
}

} // namespace vantrel
