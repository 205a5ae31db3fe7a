// vantrel-cli add: one new record, saved as the record editor would save it.
#include "RecordCommandSupport.h"
#include "platform/Settings.h"
#include "store/VTBPRecord.h"
#include "store/VTMealRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace vantrel::cli {

namespace {

const char* const kHelp =
    R"(Usage: vantrel-cli add FILE --type TYPE [options]

Adds one record to the data file FILE and prints its new ID.

  --type TYPE            Glucose, Food, Medication, Exercise, Note, Weight or BP
  --time "YYYY-MM-DD HH:MM[:SS]"
                         local time of the entry (default: now)
  --value N              the reading, dose or amount (required for Glucose, Medication,
                         Exercise and Weight; not for the other types)
  --label TEXT           Glucose: mg/dL or mmol/L; Weight: lb or kg; Medication and
                         Exercise: the name (default: the unit or name in the settings)
  --note TEXT            free text
  --category NAME        file under this category, created when new (default: the
                         guessed category when the setting guessCat is on, else Unfiled)
  --systolic N --diastolic N --pulse N
                         the three numbers of a BP record (whole numbers, 0 to 32767)
  --food "NAME:SERVINGS" a meal line: a food of the food database by its exact name, and
                         how many servings (repeatable; Food records need at least one)

Nothing is written when any argument is refused.
)";

struct MealLine {
    std::string name;
    double servings;
};

MealLine parseFoodOption(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw CliError{"--food needs NAME:SERVINGS, got \"" + text + "\"", 64};
    const double servings = parseNumber(text.substr(colon + 1), "the servings of --food");
    if (!(servings > 0)) throw CliError{"servings of --food must be above 0: \"" + text + "\"", 64};
    return {text.substr(0, colon), servings};
}

int parseBPNumber(const CliArgs& args, const char* option) {
    const auto text = args.value(option);
    if (!text) throw CliError{std::string("a BP record needs ") + option, 64};
    const int v = parseInteger(*text, option);
    if (v < 0 || v > std::numeric_limits<std::int16_t>::max())
        throw CliError{std::string(option) + " must lie between 0 and 32767: \"" + *text + "\"", 64};
    return v;
}

void refuseFor(const CliArgs& args, const char* option, const std::string& type) {
    if (args.value(option))
        throw CliError{std::string(option) + " does not apply to " + type + " records", 64};
}

int runAdd(const std::vector<std::string>& argv) {
    CliArgs args(argv, {"--type", "--time", "--value", "--label", "--note", "--category", "--systolic",
                        "--diastolic", "--pulse", "--food"});
    args.expectAtMostPositionals(1);
    const std::string path = args.required(0, "FILE");
    const auto type = args.value("--type");
    if (!type) throw CliError{"missing --type", 64};
    const auto& types = VTRecord::allTypeStrings();
    if (std::find(types.begin(), types.end(), *type) == types.end())
        throw CliError{"unknown record type \"" + *type +
                           "\" (use Glucose, Food, Medication, Exercise, Note, Weight "
                           "or BP)",
                       64};
    setUpCliEnvironment();

    // Everything is checked before the file is touched.
    auto record = VTRecord::createForType(*type);
    if (auto t = args.value("--time")) record->setTime(parseLocalTime(*t, "--time"));
    if (auto note = args.value("--note")) record->setNote(*note);
    const bool measured =
        *type == "Glucose" || *type == "Medication" || *type == "Exercise" || *type == "Weight";
    if (measured) {
        const auto v = args.value("--value");
        if (!v) throw CliError{"a " + *type + " record needs --value", 64};
        const double value = parseNumber(*v, "--value");
        if (value < 0) throw CliError{"--value must not be negative: \"" + *v + "\"", 64};
        record->setValue(value);
    } else {
        refuseFor(args, "--value", *type);
        refuseFor(args, "--label", *type);
    }
    if (auto label = args.value("--label")) {
        const bool ok = *type == "Glucose"  ? (*label == "mg/dL" || *label == "mmol/L")
                        : *type == "Weight" ? (*label == "lb" || *label == "kg")
                                            : !label->empty();
        if (!ok) throw CliError{"label \"" + *label + "\" does not fit a " + *type + " record", 64};
        record->setLabel(*label);
    }
    if (*type != "BP")
        for (const char* o : {"--systolic", "--diastolic", "--pulse"})
            refuseFor(args, o, *type);
    if (auto* bp = dynamic_cast<VTBPRecord*>(record.get())) {
        bp->setSystolic(parseBPNumber(args, "--systolic"));
        bp->setDiastolic(parseBPNumber(args, "--diastolic"));
        bp->setPulse(parseBPNumber(args, "--pulse"));
    }
    std::vector<MealLine> lines;
    for (const auto& f : args.values("--food"))
        lines.push_back(parseFoodOption(f));
    if (*type == "Food" && lines.empty()) throw CliError{"a Food record needs at least one --food", 64};
    if (*type != "Food" && !lines.empty())
        throw CliError{"--food does not apply to " + *type + " records", 64};
    const auto categoryName = args.value("--category");
    if (categoryName && categoryName->empty()) throw CliError{"--category needs a name", 64};

    auto dm = openDataFile(path);
    if (auto* meal = dynamic_cast<VTMealRecord*>(record.get())) {
        std::vector<VTFoodItemPtr> foods;
        for (const auto& l : lines) {
            const auto found = dm->loadFoods("FoodDesc=? AND ChildCat=0 ORDER BY RecID LIMIT 1", {l.name});
            if (found.empty()) throw CliError{"no food named \"" + l.name + "\" in the food database"};
            auto line = std::make_shared<VTFoodItem>(*found.front());
            line->setOriginatingDataManager(nullptr);
            line->recID = 0;
            line->servings = l.servings;
            foods.push_back(std::move(line));
        }
        meal->setFoods(std::move(foods));
    }

    if (categoryName)
        record->setCatID(dm->categoryIDForName(*categoryName));
    else if (Settings::instance().getBool("guessCat")) {
        if (args.value("--time"))
            dm->guessCatIDForOldRecord(*record);
        else
            dm->guessCatIDForRecord(*record);
    }
    if (!dm->saveRecord(*record)) throw CliError{"could not save the record in " + path};
    std::printf("%d\n", record->recID());
    return 0;
}

const CliRegistration kAdd{
    {"add", "add a record (glucose, meal, medication, ...) to a data file", kHelp, runAdd}};

} // namespace

} // namespace vantrel::cli
