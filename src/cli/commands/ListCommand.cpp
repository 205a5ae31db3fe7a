// vantrel-cli list: the records of a data file, oldest first, as the record list loads them.
#include "RecordCommandSupport.h"
#include "store/SqlCriteria.h"
#include "store/VTMealRecord.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace vantrel::cli {

namespace {

using Json = nlohmann::ordered_json;

const char* const kDescription =
    R"(Lists the records of a data file, oldest first.
Each with ID, local time, type, value, label, category, note, sync source and modification
time.)";

struct ListOptions {
    std::string path;
    std::vector<std::string> types;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::vector<std::string> categories;
    std::string format;
};

// One key per nutrient name, in the order nutrientNames gives.
Json nutrients(const VTFoodItem& f) {
    Json j;
    for (const auto& n : VTFoodItem::nutrientNames())
        j[n] = *f.nutrient(n);
    return j;
}

// Text fields that may be missing become JSON null, and a record without a time gets a null time,
// so every record has the same keys.
Json recordJson(const VTRecord& r) {
    auto opt = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
    Json j;
    j["id"] = r.recID();
    j["time"] = r.time() ? Json(localTimeText(r.time())) : Json(nullptr);
    j["type"] = r.typeString();
    j["value"] = r.valueString();
    j["number"] = r.value();
    j["label"] = opt(r.displayLabel());
    j["category"] = opt(r.catString());
    j["catID"] = r.catID();
    j["note"] = r.note();
    j["source"] = opt(r.source());
    j["modtime"] = opt(r.modtime());
    // Only meal records get a "foods" array of their lines and a "totals" object built from
    // meal->totals(). Other records have neither key.
    if (const auto* meal = dynamic_cast<const VTMealRecord*>(&r)) {
        j["number"] = nullptr; // the stored number is the rounded carbohydrate; the totals say more
        Json foods = Json::array();
        for (const auto& line : meal->foods()) {
            Json l;
            l["name"] = opt(line->foodDesc);
            l["serving"] = opt(line->servingDesc);
            l["servings"] = line->servings;
            l["nutrients"] = nutrients(*line);
            foods.push_back(std::move(l));
        }
        j["foods"] = std::move(foods);
        j["totals"] = nutrients(*meal->totals());
    }
    return j;
}

int runList(const ListOptions& o) {
    const std::string& path = o.path;
    const std::string& format = o.format;
    setUpCliEnvironment();
    // The range is parsed before the file is opened, so a bad date fails as a usage error without
    // touching the file.
    const DateRange range = parseRange(o.from, o.to);
    // Every value is bound; only fixed column names and placeholders make up the text.
    SqlCriteria criteria;
    // Joins conditions with AND and appends their values in the same order, so the placeholders
    // and arguments stay aligned.
    auto add = [&](const std::string& condition, const std::vector<SqlArg>& values) {
        criteria.sql += (criteria.sql.empty() ? "" : " AND ") + condition;
        criteria.args.insert(criteria.args.end(), values.begin(), values.end());
    };
    // Builds one placeholder per value: three types give "Type IN (?, ?, ?)". It is only called
    // with at least one value.
    auto anyOf = [&](const char* column, const std::vector<SqlArg>& values) {
        std::string placeholders;
        for (size_t i = 0; i < values.size(); ++i)
            placeholders += i ? ", ?" : "?";
        add(std::string(column) + " IN (" + placeholders + ")", values);
    };
    // Only the bounds that were given become conditions. From is inclusive and to is exclusive, as
    // parseRange defines them.
    if (o.from) add("TimeField >= ?", {range.from});
    if (o.to) add("TimeField < ?", {range.to});
    if (!o.types.empty()) anyOf("Type", std::vector<SqlArg>(o.types.begin(), o.types.end()));

    auto dm = openDataFile(path);
    // Names must match a category's name exactly. The first unknown name stops the command, and
    // repeating a name only repeats its ID in the IN list.
    if (!o.categories.empty()) {
        std::vector<SqlArg> ids;
        for (const auto& name : o.categories) {
            const auto& cats = dm->categoryList();
            auto it =
                std::find_if(cats.begin(), cats.end(), [&](const auto& c) { return c->catName() == name; });
            if (it == cats.end()) throw CliError{"no category named \"" + name + "\" in " + path};
            ids.emplace_back((*it)->catID());
        }
        anyOf("CatID", ids);
    }
    const auto records =
        criteria.sql.empty() ? dm->loadRecords() : dm->loadRecords(criteria.sql, criteria.args);

    if (format == "json") {
        Json all = Json::array();
        for (const auto& r : records)
            all.push_back(recordJson(*r));
        std::printf("%s\n", all.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return 0;
    }
    std::vector<std::vector<std::string>> rows{
        {"ID", "Time", "Type", "Value", "Label", "Category", "Note", "Source", "Modtime"}};
    for (const auto& r : records)
        rows.push_back({std::to_string(r->recID()), localTimeText(r->time()), r->typeString(),
                        r->valueString(), r->displayLabel().value_or(""), r->catString().value_or(""),
                        r->note(), r->source().value_or(""), r->modtime().value_or("")});
    // Cells are joined by commas. csvField quotes only cells holding a comma, quote or line break,
    // and doubles their quotes.
    if (format == "csv") {
        for (const auto& row : rows) {
            std::string line;
            for (size_t i = 0; i < row.size(); ++i)
                line += (i ? "," : "") + csvField(row[i]);
            std::printf("%s\n", line.c_str());
        }
    } else {
        // One line per record: line breaks inside notes are shown as blanks.
        for (auto& row : rows)
            for (auto& cell : row)
                std::replace_if(
                    cell.begin(), cell.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; },
                    ' ');
        printTable(rows);
    }
    return 0;
}

CliAction setUpList(CLI::App& command) {
    auto o = std::make_shared<ListOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    // allow_extra_args(false) makes each --type take a single value, so more types need more
    // --type options. The check limits values to the known type strings.
    command
        .add_option("--type", o->types,
                    "only records of this type (repeatable): Glucose, Food,\n"
                    "Medication, Exercise, Note, Weight, BP")
        ->allow_extra_args(false)
        ->check(oneOf(VTRecord::allTypeStrings()))
        ->option_text("TYPE");
    addRangeOptions(command, o->from, o->to);
    command.add_option("--category", o->categories, "only records filed under this category (repeatable)")
        ->allow_extra_args(false)
        ->option_text("NAME");
    addFormatOption(command, o->format, true,
                    "table (default), csv or json; json also gives each meal's\n"
                    "lines and totals");
    return [o] { return runList(*o); };
}

const CliRegistration kList{{"list", kDescription, setUpList}};

} // namespace

} // namespace vantrel::cli
