/*
 * Builds SQL text: quoted string literals, escaped LIKE patterns, and the food list's condition,
 * whose search words are bound as parameters.
 */
#include "SqlCriteria.h"

#include "VTFoodItem.h"

#include <fmt/format.h>

namespace vantrel {

std::string sqlQuoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // A quote is doubled, so it's becomes 'it''s'.
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::string likeEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A backslash escape matches the ESCAPE '\' clause used below.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

namespace {
size_t characterCount(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
} // namespace

SqlCriteria foodSearchCriteria(int mode, std::string_view searchText) {
    SqlCriteria c;
    std::vector<std::string> parts;
    if (mode == 2)
        parts.push_back(fmt::format("ParentCat={}", VTFoodItem::kSavedMealParent));
    else if (mode == 1)
        parts.push_back("catID=1");
    if (characterCount(searchText) >= 3) {
        size_t start = 0;
        // The <= also takes the word after the last space. Runs of spaces give empty words, which
        // the length check skips.
        while (start <= searchText.size()) {
            size_t end = searchText.find(' ', start);
            if (end == std::string_view::npos) end = searchText.size();
            const std::string_view word = searchText.substr(start, end - start);
            if (characterCount(word) >= 2) {
                parts.push_back("FoodDesc LIKE ? ESCAPE '\\'");
                // Wrapped in % on both sides, so the word may appear anywhere in FoodDesc.
                c.args.emplace_back(std::string("%").append(likeEscaped(word)).append("%"));
            }
            start = end + 1;
        }
    }
    // A long text without any usable word leaves the plain tree rather than a condition-less query.
    if (mode == 0 && c.args.empty()) parts.push_back("ParentCat=-1");
    for (size_t i = 0; i < parts.size(); ++i)
        c.sql += (i ? " AND " : "") + parts[i];
    c.sql += " ORDER BY FoodDesc LIMIT 2000";
    return c;
}

} // namespace vantrel
