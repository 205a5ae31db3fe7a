// vantrel-cli share-food: sends one food to the food sharing server, as the food list does after an edit.
#include "CliSupport.h"
#include "platform/Settings.h"
#include "store/VTDataManager.h"
#include "transfer/FoodSharing.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

struct ShareFoodOptions {
    std::string path;
    std::string name;
};

int runShareFood(const ShareFoodOptions& o) {
    setUpCliEnvironment();
    auto dm = openDataFile(o.path);
    // Matches the exact name among rows with ChildCat = 0, newest RecID first. When several foods
    // share a name, front() is the one with the highest RecID.
    const auto foods = dm->loadFoods("FoodDesc = ? AND ChildCat = 0 ORDER BY RecID DESC", {o.name});
    if (foods.empty()) throw CliError{"no food named \"" + o.name + "\" in " + o.path};
    // The food is looked up before this setting is read, so a missing food is reported even while
    // sharing is off.
    if (!Settings::instance().getBool("shareFoods"))
        throw CliError{"food sharing is off; turn it on with shareFoods=true in the [General] section of "
                       "~/.config/Vantrel/Vantrel.conf"};
    // FoodSharing gets its data manager through this callback. It is set just for this send and
    // cleared afterwards, so the callback's copy of dm does not outlive the call.
    FoodSharing::setOpenDataManagerSource([dm] { return dm; });
    const auto outcome = FoodSharing::sendFoodThread(foods.front());
    FoodSharing::setOpenDataManagerSource(nullptr);
    // A masterID of 0 means the server gave no number, and outcome.error says why.
    if (outcome.masterID == 0) throw CliError{"not shared: " + outcome.error};
    std::printf("%d\n", outcome.masterID);
    // The number is already printed to stdout at this point. A failure to store it only adds a
    // warning on stderr and makes the exit status 1 instead of 0.
    if (!outcome.saved)
        std::fprintf(stderr, "vantrel-cli: the shared number could not be stored with the food\n");
    return outcome.saved ? 0 : 1;
}

CliAction setUpShareFood(CLI::App& command) {
    auto o = std::make_shared<ShareFoodOptions>();
    command.add_option("FILE", o->path, "the data file")->required();
    command.add_option("NAME", o->name, "the food's exact name")->required();
    command.footer("Examples:\n  vantrel-cli share-food ~/Documents/VantrelData.vtd \"Apple pie\"");
    return [o] { return runShareFood(*o); };
}

const CliRegistration kShareFood{
    {"share-food",
     "Sends a food to the food sharing server and prints the number it is shared under.\n"
     "The food is found by its exact name. Sends only while the setting shareFoods is on, to the\n"
     "server in the setting foodSharingServer (a base address such as http://127.0.0.1:8080); the\n"
     "number is stored with the food, and later uploads of the same food carry it.",
     setUpShareFood}};

} // namespace

} // namespace vantrel::cli
