#pragma once

// Shared by the record, food, statistics and category commands: local times, ranges and output.
#include "CliCommand.h"
#include "CliSupport.h"
#include "platform/Date.h"
#include "platform/Locale.h"
#include "store/VTDataManager.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::cli {

// "YYYY-MM-DD HH:MM[:SS]" in local time; a usage error otherwise.
inline Date parseLocalTime(const std::string& text, const std::string& what) {
    const Locale& l = Locale::instance();
    for (const char* pattern : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"})
        if (auto d = l.parsePattern(text, pattern)) return *d;
    throw CliError{"not a time for " + what + ": \"" + text + "\" (use YYYY-MM-DD HH:MM[:SS])", 64};
}

// "YYYY-MM-DD" (local midnight) or a local time as above. A bare date as the end of a range means
// the end of that day, so that --to names the last day included.
inline Date parseRangeDate(const std::string& text, const std::string& what, bool isEnd) {
    const Locale& l = Locale::instance();
    if (auto day = l.parsePattern(text, "yyyy-MM-dd")) {
        if (!isEnd) return *day;
        const auto c = l.components(day->addingSeconds(36 * 3600)); // noon of the next day, whatever DST does
        return l.dateFromComponents(c.year, c.month, c.day).value_or(day->addingSeconds(86400));
    }
    return parseLocalTime(text, what);
}

// The optional --from and --to of a command: from inclusive, to exclusive.
struct DateRange {
    Date from = Date::distantPast();
    Date to = Date::distantFuture();
};
inline DateRange parseRange(const std::optional<std::string>& from, const std::optional<std::string>& to) {
    DateRange r;
    if (from) r.from = parseRangeDate(*from, "--from", false);
    if (to) r.to = parseRangeDate(*to, "--to", true);
    if (r.to <= r.from) throw CliError{"--to must come after --from", 64};
    return r;
}

// Declares --from and --to on a command, with the help text every range command shares.
inline void addRangeOptions(CLI::App& command, std::optional<std::string>& from,
                            std::optional<std::string>& to, const std::string& what = "records") {
    command
        .add_option("--from", from,
                    "only " + what +
                        " at or after DATE (\"YYYY-MM-DD\" or\n\"YYYY-MM-DD HH:MM[:SS]\", local time)")
        ->option_text("DATE");
    command.add_option("--to", to, "only " + what + " before DATE; a bare date includes\nthat whole day")
        ->option_text("DATE");
}

inline std::string localTimeText(const std::optional<Date>& d) {
    return d ? Locale::instance().formatPattern(*d, "yyyy-MM-dd HH:mm:ss") : std::string();
}

inline std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The --format option: table (the default), json and, where `allowCsv`, csv.
inline CLI::Option* addFormatOption(CLI::App& command, std::string& format, bool allowCsv,
                                    const std::string& description) {
    format = "table";
    return command.add_option("--format", format, description)
        ->check(allowCsv ? oneOf({"table", "csv", "json"}) : oneOf({"table", "json"}))
        ->option_text("FORMAT");
}

// Rows of text in columns padded to their widest cell (counted in characters).
inline void printTable(const std::vector<std::vector<std::string>>& rows) {
    auto width = [](const std::string& s) {
        size_t n = 0;
        for (unsigned char c : s)
            if ((c & 0xC0) != 0x80) ++n;
        return n;
    };
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], width(row[i]));
        }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

} // namespace vantrel::cli
