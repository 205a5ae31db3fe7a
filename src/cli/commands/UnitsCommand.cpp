// vantrel-cli units: the glucose or weight unit switched, stored values converted.
#include "CliCommand.h"
#include "CliSupport.h"
#include "platform/Settings.h"
#include "store/UnitSwitch.h"
#include "store/VTDataManager.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

// Filled by the parser through the options registered in setUpUnits and read by runUnits. An
// optional stays empty when its flag was not given.
struct UnitsOptions {
    std::string path;
    std::optional<std::string> glucose;
    std::optional<std::string> weight;
};

int runUnits(const UnitsOptions& o) {
    // Giving neither option is a usage error with exit code 64, raised before any file is opened
    // or any setting is touched.
    if (!o.glucose && !o.weight) throw CliError{"say --glucose mgdl|mmol and/or --weight lb|kg", 64};
    setUpCliEnvironment();
    auto dm = openDataFile(o.path);
    Settings& prefs = Settings::instance();
    if (o.glucose) {
        // setUpUnits checks the value against mgdl and mmol, so anything but "mgdl" here means
        // mmol/L.
        const bool toMGDL = *o.glucose == "mgdl";
        // Comparing the stored flag with the wanted unit makes a repeated request a no-op, so
        // stored values are never converted twice.
        if (prefs.getBool("mgdlUnits") == toMGDL) {
            std::printf("glucose is already in %s\n", toMGDL ? "mg/dL" : "mmol/L");
        } else {
            // The setting is written before the conversion runs, and prefs is handed to
            // applyGlucoseUnitChange.
            prefs.setBool("mgdlUnits", toMGDL);
            if (!applyGlucoseUnitChange(dm.get(), prefs, toMGDL))
                throwStoreFailure(*dm, "the glucose unit was not changed");
            std::printf("glucose converted to %s\n", toMGDL ? "mg/dL" : "mmol/L");
        }
    }
    // Weight is handled on its own. When both options are given, glucose is switched first, and a
    // glucose failure throws before weight is reached.
    if (o.weight) {
        const bool toLB = *o.weight == "lb";
        if (prefs.getBool("weightLbUnits") == toLB) {
            std::printf("weight is already in %s\n", toLB ? "lb" : "kg");
        } else {
            prefs.setBool("weightLbUnits", toLB);
            if (!applyWeightUnitChange(dm.get(), prefs, toLB))
                throwStoreFailure(*dm, "the weight unit was not changed");
            std::printf("weight converted to %s\n", toLB ? "lb" : "kg");
        }
    }
    return 0;
}

CliAction setUpUnits(CLI::App& command) {
    auto o = std::make_shared<UnitsOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    command.add_option("--glucose", o->glucose, "the glucose unit: mgdl (mg/dL) or mmol (mmol/L)")
        ->check(oneOf({"mgdl", "mmol"}))
        ->option_text("UNIT");
    command.add_option("--weight", o->weight, "the weight unit: lb or kg")
        ->check(oneOf({"lb", "kg"}))
        ->option_text("UNIT");
    // The action holds the shared options, so they outlive setUpUnits; parsing fills them in
    // before the action is called.
    return [o] { return runUnits(*o); };
}

// The static object's constructor adds "units" to the command list that main reads at start-up.
const CliRegistration kUnits{
    {"units",
     "Switches the glucose or weight unit, converting stored values.\n"
     "Changes the unit in the settings and converts the stored records of FILE (and\n"
     "for glucose the low, high and target limits) to it. Choosing the unit already\n"
     "in force changes nothing.",
     setUpUnits}};

} // namespace

} // namespace vantrel::cli
