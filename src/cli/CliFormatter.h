#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vantrel::cli {

// Help in the usual order: the usage line first, then the description, arguments, options and the
// footer (examples, formats). The command list shows only the first line of each description.
class CliFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_description(const CLI::App* app) const override;
    // Just the value's name ("--from DATE"); the description says the rest.
    std::string make_option_opts(const CLI::Option* opt) const override;
};

} // namespace vantrel::cli
