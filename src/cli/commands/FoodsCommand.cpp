// vantrel-cli foods: the food tree's top level, the favourites, the saved meals, or a search.
#include "RecordCommandSupport.h"
#include "store/SqlCriteria.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace vantrel::cli {

namespace {

using Json = nlohmann::ordered_json;

const char* const kHelp =
    R"(Usage: vantrel-cli foods FILE [--search TEXT] [--favorites | --meals] [--format table|json]

Lists the food database of the data file FILE as the food list shows it: the top level of
the tree (groups and foods), the favourite foods (--favorites) or the saved meals (--meals).
With --search TEXT of three or more characters, lists the foods and groups at any depth
whose name holds every word of TEXT that has two or more characters (at most 2000).
Words are matched as written: %, _ and quotes have no special meaning.
)";

std::string kind(const VTFoodItem& f) {
    if (f.isLeaf()) return "food";
    return f.parentCat == VTFoodItem::kSavedMealParent ? "meal" : "group";
}

int runFoods(const std::vector<std::string>& argv) {
    CliArgs args(argv, {"--search", "--format"}, {"--favorites", "--meals"});
    args.expectAtMostPositionals(1);
    const std::string path = args.required(0, "FILE");
    const std::string format = parseFormat(args, false);
    if (args.flag("--favorites") && args.flag("--meals"))
        throw CliError{"use --favorites or --meals, not both", 64};
    const int mode = args.flag("--meals") ? 2 : args.flag("--favorites") ? 1 : 0;
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    const auto criteria = foodSearchCriteria(mode, args.value("--search").value_or(""));
    const auto foods = dm->loadFoods(criteria.sql, criteria.args);

    const Locale& locale = Locale::instance();
    if (format == "json") {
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
            for (const auto& n : VTFoodItem::nutrientNames())
                j[n] = *f->nutrient(n);
            all.push_back(std::move(j));
        }
        std::printf("%s\n", all.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return 0;
    }
    std::vector<std::vector<std::string>> rows{{"ID", "Kind", "Name", "Serving", "Carbs", "Calories"}};
    for (const auto& f : foods)
        rows.push_back({std::to_string(f->recID), kind(*f), f->foodDesc.value_or(""),
                        f->servingDesc.value_or(""), f->isLeaf() ? locale.formatNumber("%.1f", f->carbs) : "",
                        f->isLeaf() ? locale.formatNumber("%.0f", f->calories) : ""});
    printTable(rows);
    return 0;
}

const CliRegistration kFoods{{"foods", "list or search the food database of a data file", kHelp, runFoods}};

} // namespace

} // namespace vantrel::cli
