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

// Only the first line appears in the command list; the rest appears in the command's own help.
const char* const kDescription =
    R"(Adds a record (glucose, meal, medication, ...) to a data file.
Prints the new record's ID. Nothing is written when any argument is refused.)";

const char* const kFooter = R"(Examples:
  vantrel-cli add Log.vtd --type Glucose --value 112 --time "2024-05-02 07:30"
  vantrel-cli add Log.vtd --type Food --food "Apples, raw, with skin:1.5" --category Lunch
  vantrel-cli add Log.vtd --type BP --systolic 120 --diastolic 80 --pulse 65)";

// Held in a shared_ptr, so CLI11 fills it while parsing and runAdd, which the action captures,
// reads it afterwards.
struct AddOptions {
    std::string path;
    std::string type;
    std::optional<std::string> time;
    std::optional<double> value;
    std::optional<std::string> label;
    std::optional<std::string> note;
    std::optional<std::string> category;
    std::optional<int> systolic;
    std::optional<int> diastolic;
    std::optional<int> pulse;
    std::vector<std::string> foods;
};

struct MealLine {
    std::string name;
    double servings;
};

MealLine parseFoodOption(const std::string& text) {
    // rfind splits at the last colon, so names may contain colons. "Apples, raw, with skin:1.5"
    // gives that name with 1.5 servings. ":2" has no name and is refused; "Apples:" fails in
    // parseNumber.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw CliError{"--food needs NAME:SERVINGS, got \"" + text + "\"", 64};
    const double servings = parseNumber(text.substr(colon + 1), "the servings of --food");
    // Zero and negative servings are refused with exit 64.
    if (!(servings > 0)) throw CliError{"servings of --food must be above 0: \"" + text + "\"", 64};
    return {text.substr(0, colon), servings};
}

int bpNumber(const std::optional<int>& value, const char* option) {
    if (!value) throw CliError{std::string("a BP record needs ") + option, 64};
    // The range is that of a 16-bit signed integer, so 40000 is refused.
    if (*value < 0 || *value > std::numeric_limits<std::int16_t>::max())
        throw CliError{
            std::string(option) + " must lie between 0 and 32767: \"" + std::to_string(*value) + "\"", 64};
    return *value;
}

template <typename T>
void refuseFor(const std::optional<T>& given, const char* option, const std::string& type) {
    if (given) throw CliError{std::string(option) + " does not apply to " + type + " records", 64};
}

// Every argument is checked before openDataFile. A refused argument never touches the file.
int runAdd(const AddOptions& o) {
    const std::string& path = o.path;
    const std::string& type = o.type;
    setUpCliEnvironment();

    // Everything is checked before the file is touched.
    auto record = VTRecord::createForType(type);
    if (o.time) record->setTime(parseLocalTime(*o.time, "--time"));
    if (o.note) record->setNote(*o.note);
    // Measured types need a non-negative --value. All other types refuse both --value and --label,
    // so the label check below runs only for measured types; its last arm covers Medication and
    // Exercise, whose label is a name.
    const bool measured = type == "Glucose" || type == "Medication" || type == "Exercise" || type == "Weight";
    if (measured) {
        if (!o.value) throw CliError{"a " + type + " record needs --value", 64};
        if (*o.value < 0) throw CliError{"--value must not be negative", 64};
        record->setValue(*o.value);
    } else {
        refuseFor(o.value, "--value", type);
        refuseFor(o.label, "--label", type);
    }
    if (const auto& label = o.label) {
        const bool ok = type == "Glucose"  ? (*label == "mg/dL" || *label == "mmol/L")
                        : type == "Weight" ? (*label == "lb" || *label == "kg")
                                           : !label->empty();
        if (!ok) throw CliError{"label \"" + *label + "\" does not fit a " + type + " record", 64};
        record->setLabel(*label);
    }
    // Types other than BP refuse all three BP options. Each pair holds the optional's address and
    // its option name.
    if (type != "BP")
        for (const auto& [given, option] :
             {std::pair{&o.systolic, "--systolic"}, {&o.diastolic, "--diastolic"}, {&o.pulse, "--pulse"}})
            refuseFor(*given, option, type);
    // Picks BP by the record's class; all three numbers are then required.
    if (auto* bp = dynamic_cast<VTBPRecord*>(record.get())) {
        bp->setSystolic(bpNumber(o.systolic, "--systolic"));
        bp->setDiastolic(bpNumber(o.diastolic, "--diastolic"));
        bp->setPulse(bpNumber(o.pulse, "--pulse"));
    }
    std::vector<MealLine> lines;
    for (const auto& f : o.foods)
        lines.push_back(parseFoodOption(f));
    if (type == "Food" && lines.empty()) throw CliError{"a Food record needs at least one --food", 64};
    if (type != "Food" && !lines.empty()) throw CliError{"--food does not apply to " + type + " records", 64};
    const auto& categoryName = o.category;
    if (categoryName && categoryName->empty()) throw CliError{"--category needs a name", 64};

    // The file is opened only once the arguments have passed.
    auto dm = openDataFile(path);
    if (auto* meal = dynamic_cast<VTMealRecord*>(record.get())) {
        std::vector<VTFoodItemPtr> foods;
        for (const auto& l : lines) {
            // An exact name match among rows with ChildCat 0; when several match, the lowest RecID
            // is used.
            const auto found = dm->loadFoods("FoodDesc=? AND ChildCat=0 ORDER BY RecID LIMIT 1", {l.name});
            if (found.empty()) throw CliError{"no food named \"" + l.name + "\" in the food database"};
            // Works on a copy, so the loaded food is not changed. The copy's manager link and
            // recID are cleared before it becomes a meal line.
            auto line = std::make_shared<VTFoodItem>(*found.front());
            line->setOriginatingDataManager(nullptr);
            line->recID = 0;
            line->servings = l.servings;
            foods.push_back(std::move(line));
        }
        meal->setFoods(std::move(foods));
    }

    if (categoryName) {
        // A 0 together with a recorded store failure means the category could not be made. A 0
        // with no failure is used as it is.
        const int catID = dm->categoryIDForName(*categoryName);
        if (catID == 0 && dm->lastFailure()) throwStoreFailure(*dm, "could not create the category");
        record->setCatID(catID);
    } else if (Settings::instance().getBool("guessCat")) {
        // With an explicit --time the old-record guess is used; otherwise the guess for a current
        // record is used.
        if (o.time)
            dm->guessCatIDForOldRecord(*record);
        else
            dm->guessCatIDForRecord(*record);
    }
    // Exit 75 when another program holds the file.
    if (!dm->saveRecord(*record)) throwStoreFailure(*dm, "could not save the record in " + path);
    // The ID is read after saveRecord, on the record just saved.
    std::printf("%d\n", record->recID());
    return 0;
}

CliAction setUpAdd(CLI::App& command) {
    auto o = std::make_shared<AddOptions>();
    command.footer(kFooter);
    command.add_option("FILE", o->path, "the data file")->required();
    command.add_option("--type", o->type, "Glucose, Food, Medication, Exercise, Note, Weight or BP")
        ->required()
        ->check(oneOf(VTRecord::allTypeStrings()))
        ->option_text("TYPE");
    command.add_option("--time", o->time, "local time of the entry (default: now)")
        ->option_text("\"YYYY-MM-DD HH:MM[:SS]\"");
    addNumberOption(command, "--value", o->value,
                    "the reading, dose or amount, a decimal number (required for\n"
                    "Glucose, Medication, Exercise and Weight; not for the other types)");
    command
        .add_option("--label", o->label,
                    "Glucose: mg/dL or mmol/L; Weight: lb or kg; Medication and\n"
                    "Exercise: the name (default: the unit or name in the settings)")
        ->option_text("TEXT");
    command.add_option("--note", o->note, "free text")->option_text("TEXT");
    command
        .add_option("--category", o->category,
                    "file under this category, created when new (default: the\n"
                    "guessed category when the setting guessCat is on, else Unfiled)")
        ->option_text("NAME");
    for (auto [target, name] :
         {std::pair{&o->systolic, "--systolic"}, {&o->diastolic, "--diastolic"}, {&o->pulse, "--pulse"}})
        addIntegerOption(command, name, *target, "for BP records: a whole number, 0 to 32767");
    // With allow_extra_args(false), each --food takes one value; repeat the option to add more
    // meal lines.
    command
        .add_option("--food", o->foods,
                    "a meal line: a food of the food database by its exact name, and\n"
                    "how many servings (repeatable; Food records need at least one)")
        ->allow_extra_args(false)
        ->option_text("\"NAME:SERVINGS\"");
    return [o] { return runAdd(*o); };
}

const CliRegistration kAdd{{"add", kDescription, setUpAdd}};

} // namespace

} // namespace vantrel::cli
