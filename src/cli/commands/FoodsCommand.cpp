// vantrel-cli foods: the food tree's top level, the favourites, the saved meals, or a search.
#include "RecordCommandSupport.h"
#include "store/SqlCriteria.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace vantrel::cli {

namespace {

using Json = nlohmann::ordered_json;

const char* const kDescription =
    R"(Lists or searches the food database of a data file.
Without options, lists the top level of the food tree (groups and foods) as the food list
shows it; --favorites lists the favourite foods, --meals the saved meals.)";

// Filled by CLI11 through the shared pointer made in setUpFoods, then read once by runFoods when
// the command runs.
struct FoodsOptions {
    std::string path;
    std::optional<std::string> search;
    bool favorites = false;
    bool meals = false;
    std::string format;
};

// Leaf items are foods. A non-leaf item is a saved meal when its parent is kSavedMealParent, and a
// group otherwise.
std::string kind(const VTFoodItem& f) {
    if (f.isLeaf()) return "food";
    return f.parentCat == VTFoodItem::kSavedMealParent ? "meal" : "group";
}

int runFoods(const FoodsOptions& o) {
    // --meals and --favorites exclude each other, so at most one is set: 2 asks for the saved
    // meals, 1 for the favourites, and 0 for the top level of the tree.
    const int mode = o.meals ? 2 : o.favorites ? 1 : 0;
    const std::string& format = o.format;
    setUpCliEnvironment();
    auto dm = openDataFile(o.path);
    // An absent --search is passed as an empty string, so foodSearchCriteria always gets text to
    // work with.
    const auto criteria = foodSearchCriteria(mode, o.search.value_or(""));
    const auto foods = dm->loadFoods(criteria.sql, criteria.args);

    const Locale& locale = Locale::instance();
    if (format == "json") {
        // A missing name or serving becomes JSON null rather than a dropped key, so every object
        // carries the same keys.
        auto opt = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
        Json all = Json::array();
        for (const auto& f : foods) {
            Json j;
            j["id"] = f->recID;
            j["kind"] = kind(*f);
            j["name"] = opt(f->foodDesc);
            j["serving"] = opt(f->servingDesc);
            j["servings"] = f->servings;
            j["favorite"] = f->isFavorite;
            j["parentCat"] = f->parentCat;
            j["childCat"] = f->childCat;
            // Each nutrient is a key of its own after the fixed keys, and ordered_json keeps that
            // order in the output.
            for (const auto& n : VTFoodItem::nutrientNames())
                j[n] = *f->nutrient(n);
            all.push_back(std::move(j));
        }
        // Indents by two spaces and keeps non-ASCII text as it is. Invalid UTF-8 in names is
        // replaced instead of making dump throw.
        std::printf("%s\n", all.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return 0;
    }
    // The header row goes through printTable with the data, so column widths also fit the titles.
    std::vector<std::vector<std::string>> rows{{"ID", "Kind", "Name", "Serving", "Carbs", "Calories"}};
    // Groups and meals leave Carbs and Calories blank. Foods show carbs with one decimal and
    // calories with none, in the locale's number format.
    for (const auto& f : foods)
        rows.push_back({std::to_string(f->recID), kind(*f), f->foodDesc.value_or(""),
                        f->servingDesc.value_or(""), f->isLeaf() ? locale.formatNumber("%.1f", f->carbs) : "",
                        f->isLeaf() ? locale.formatNumber("%.0f", f->calories) : ""});
    printTable(rows);
    return 0;
}

CliAction setUpFoods(CLI::App& command) {
    // The options live behind a shared pointer so that the returned action, which runs after
    // parsing, sees the values CLI11 wrote.
    auto o = std::make_shared<FoodsOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    command
        .add_option("--search", o->search,
                    "foods and groups at any depth whose name holds every word of\n"
                    "TEXT that has two or more characters (TEXT of three or more\n"
                    "characters; at most 2000 results). Words are matched as\n"
                    "written: %, _ and quotes have no special meaning.")
        ->option_text("TEXT");
    auto* favorites = command.add_flag("--favorites", o->favorites, "the favourite foods");
    // Giving both flags is a usage error, which keeps the mode choice above unambiguous.
    command.add_flag("--meals", o->meals, "the saved meals")->excludes(favorites);
    addFormatOption(command, o->format, false, "table (default) or json");
    return [o] { return runFoods(*o); };
}

const CliRegistration kFoods{{"foods", kDescription, setUpFoods}};

} // namespace

} // namespace vantrel::cli
