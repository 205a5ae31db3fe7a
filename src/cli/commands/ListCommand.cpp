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

const char* const kHelp =
    R"(Usage: vantrel-cli list FILE [options]

Lists the records of the data file FILE, oldest first, with ID, local time, type, value,
label, category, note, sync source and modification time.

  --type TYPE        only records of this type (repeatable): Glucose, Food, Medication,
                     Exercise, Note, Weight, BP
  --from DATE        only records at or after DATE ("YYYY-MM-DD" or "YYYY-MM-DD HH:MM[:SS]",
                     local time)
  --to DATE          only records before DATE; a bare date includes that whole day
  --category NAME    only records filed under this category (repeatable)
  --format FORMAT    table (default), csv or json; json also gives each meal's lines
                     and totals
)";

Json nutrients(const VTFoodItem& f) {
    Json j;
    for (const auto& n : VTFoodItem::nutrientNames())
        j[n] = *f.nutrient(n);
    return j;
}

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

int runList(const std::vector<std::string>& argv) {
    CliArgs args(argv, {"--type", "--from", "--to", "--category", "--format"});
    args.expectAtMostPositionals(1);
    const std::string path = args.required(0, "FILE");
    const std::string format = parseFormat(args, true);
    setUpCliEnvironment();
    const DateRange range = parseRange(args);
    const auto& known = VTRecord::allTypeStrings();
    // Every value is bound; only fixed column names and placeholders make up the text.
    SqlCriteria criteria;
    auto add = [&](const std::string& condition, const std::vector<SqlArg>& values) {
        criteria.sql += (criteria.sql.empty() ? "" : " AND ") + condition;
        criteria.args.insert(criteria.args.end(), values.begin(), values.end());
    };
    auto anyOf = [&](const char* column, const std::vector<SqlArg>& values) {
        std::string placeholders;
        for (size_t i = 0; i < values.size(); ++i)
            placeholders += i ? ", ?" : "?";
        add(std::string(column) + " IN (" + placeholders + ")", values);
    };
    if (args.value("--from")) add("TimeField >= ?", {range.from});
    if (args.value("--to")) add("TimeField < ?", {range.to});
    if (const auto types = args.values("--type"); !types.empty()) {
        std::vector<SqlArg> values;
        for (const auto& t : types) {
            if (std::find(known.begin(), known.end(), t) == known.end())
                throw CliError{"unknown record type \"" + t + "\"", 64};
            values.emplace_back(t);
        }
        anyOf("Type", values);
    }

    auto dm = openDataFile(path);
    if (const auto names = args.values("--category"); !names.empty()) {
        std::vector<SqlArg> ids;
        for (const auto& name : names) {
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

const CliRegistration kList{{"list", "list the records of a data file", kHelp, runList}};

} // namespace

} // namespace vantrel::cli
