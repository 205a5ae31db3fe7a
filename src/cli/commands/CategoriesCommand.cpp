// vantrel-cli categories: the category list in its order.
#include "RecordCommandSupport.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

int runCategories(const std::string& path) {
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    // A header row, then one row per category in categoryList order; printTable does the layout.
    std::vector<std::vector<std::string>> rows{{"ID", "Order", "Name"}};
    for (const auto& c : dm->categoryList())
        rows.push_back({std::to_string(c->catID()), std::to_string(c->sortOrder()), c->catName()});
    printTable(rows);
    return 0;
}

CliAction setUpCategories(CLI::App& command) {
    // The string lives in a shared_ptr so that the option's binding and the action refer to the
    // same value.
    auto path = std::make_shared<std::string>();
    command.add_option("FILE", *path, "the data file")->required();
    return [path] { return runCategories(*path); };
}

const CliRegistration kCategories{
    {"categories",
     "Lists the categories of a data file.\n"
     "In their order, with ID, sort order and name. Category 0 holds unfiled records.",
     setUpCategories}};

} // namespace

} // namespace vantrel::cli
