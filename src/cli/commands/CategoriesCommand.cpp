// vantrel-cli categories: the category list in its order.
#include "RecordCommandSupport.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

const char* const kHelp = R"(Usage: vantrel-cli categories FILE

Lists the categories of the data file FILE in their order: ID, sort order and name.
Category 0 holds unfiled records.
)";

int runCategories(const std::vector<std::string>& argv) {
    CliArgs args(argv, {});
    args.expectAtMostPositionals(1);
    const std::string path = args.required(0, "FILE");
    setUpCliEnvironment();
    auto dm = openDataFile(path);
    std::vector<std::vector<std::string>> rows{{"ID", "Order", "Name"}};
    for (const auto& c : dm->categoryList())
        rows.push_back({std::to_string(c->catID()), std::to_string(c->sortOrder()), c->catName()});
    printTable(rows);
    return 0;
}

const CliRegistration kCategories{{"categories", "list the categories of a data file", kHelp, runCategories}};

} // namespace

} // namespace vantrel::cli
