#pragma once

#include "sql/SqlArg.h"

#include <string>
#include <string_view>

namespace vantrel {

// An SQL condition with the values bound to its '?' parameters. Text from users, files or the handheld
// goes into args, so that no name, identity or search word can change the statement.
struct SqlCriteria {
    std::string sql;
    SqlArgs args;
};

// The text as an SQL string literal: 'it''s'. For the rare criteria that must be plain text.
std::string sqlQuoted(std::string_view text);
// The text for a LIKE pattern with ESCAPE '\': %, _ and \ stand for themselves.
std::string likeEscaped(std::string_view text);

// The food list's condition (mode 0 all foods, 1 favourites, 2 saved meals): a search text of three or
// more characters lists the foods and groups at any depth whose name holds every word of two or more
// characters, matched literally. Ends in " ORDER BY FoodDesc LIMIT 2000".
SqlCriteria foodSearchCriteria(int mode, std::string_view searchText);

} // namespace vantrel
