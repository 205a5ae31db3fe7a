/*
 * Shapes CLI11's help text. A full help prints usage, description, positionals, option groups, the
 * command list and footer in that order, and each listed command shows only its description's
 * first line.
 */
#include "CliFormatter.h"

#include <sstream>

namespace vantrel::cli {

std::string CliFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::ostringstream out;
    out << make_usage(app, name);
    if (const auto description = make_description(app); !description.empty()) out << '\n' << description;
    out << make_positionals(app) << make_groups(app, mode) << make_subcommands(app, mode);
    if (const auto footer = make_footer(app); !footer.empty()) out << '\n' << footer;
    return out.str();
}

std::string CliFormatter::make_subcommand(const CLI::App* sub) const {
    const std::string& description = sub->get_description();
    std::ostringstream out;
    // find gives npos for a one-line text, so substr keeps all of it.
    CLI::detail::format_help(out, sub->get_display_name(), description.substr(0, description.find('\n')),
                             get_column_width());
    return out.str();
}

std::string CliFormatter::make_description(const CLI::App* app) const {
    const std::string& description = app->get_description();
    // A description gets a closing newline when it lacks one, so the next section starts on its
    // own line.
    return description.empty() || description.back() == '\n' ? description : description + "\n";
}

std::string CliFormatter::make_option_opts(const CLI::Option* opt) const {
    if (opt->get_positional()) return {};
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
    // An option that takes a value shows its type name; a flag (type size 0) shows nothing.
    if (opt->get_type_size() != 0 && !opt->get_type_name().empty()) return " " + opt->get_type_name();
    return {};
}

} // namespace vantrel::cli
