#pragma once

#include "sql/SqlConnection.h"
#include "support/TableText.h"

#include <filesystem>
#include <fmt/format.h>
#include <string>

namespace vantrel::test {

// A computer's and a handheld's file of n records each, from the starter file with its foods: half the
// records shared (same identity, of which a quarter newer on the computer and a quarter newer on the
// handheld), half on one side only; the same for the foods (groups shared). Every item has an identity,
// so that a merge of the pair always gives the same result.
inline bool makeSyncFixturePair(const std::filesystem::path& starter, const std::filesystem::path& pcFile,
                                const std::filesystem::path& hhFile, int n) {
    for (int side = 0; side < 2; ++side) {
        const auto& path = side == 0 ? pcFile : hhFile;
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (!std::filesystem::copy_file(starter, path, ec)) return false;
        const char* tag = side == 0 ? "PC" : "HH";
        const int mine = side == 0 ? 0 : 1; // the quarter of shared items that is newer on this side
        SqlConnection db(path.string());
        if (!db.open() || !db.beginTransaction()) return false;
        const std::string records = fmt::format(
            "WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < {n} - 1) "
            "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, "
            "source, "
            "modtime, AttribDelete) SELECT -(i + 1), CASE WHEN i % 10 = 0 THEN 'note ' || i ELSE '' END, "
            "1 + i % 7, 'mg/dL', 0, 2455000.5 + i / 24.0 + CASE WHEN i < {h} THEN 0 ELSE {off} / 86400.0 "
            "END, "
            "'Glucose', CASE WHEN i >= {h} THEN {base} + i % 50 WHEN i % 4 = {mine} THEN 150 + i % 7 "
            "ELSE 100 + i % 50 END, CASE WHEN i < {h} THEN 'R' || i ELSE '{tag}' || i END, "
            "CASE WHEN i < {h} AND i % 4 = {mine} THEN '2024-06-01 10:00:00' ELSE '2024-01-01 10:00:00' END, "
            "0 "
            "FROM seq",
            fmt::arg("n", n), fmt::arg("h", n / 2), fmt::arg("off", side == 0 ? 1200 : 2400),
            fmt::arg("base", side == 0 ? 300 : 400), fmt::arg("mine", mine), fmt::arg("tag", tag));
        // The starter foods carry no identities yet; the shared half gets the same ones on both sides.
        const std::string foodsShared = "UPDATE Foods SET source = 'S' || RecID";
        const std::string foodsOwn =
            fmt::format("UPDATE Foods SET source = '{tag}' || RecID, FoodDesc = FoodDesc || ' ({tag})' "
                        "WHERE ChildCat = 0 AND RecID % 2 = 1",
                        fmt::arg("tag", tag));
        const std::string foodsChanged =
            fmt::format("UPDATE Foods SET modtime = '2024-06-01 10:00:00', Carbs = Carbs + 5 "
                        "WHERE ChildCat = 0 AND RecID % 4 = {}",
                        mine == 0 ? 0 : 2);
        if (!db.executeUpdate(records) || !db.executeUpdate(foodsShared) || !db.executeUpdate(foodsOwn) ||
            !db.executeUpdate(foodsChanged) ||
            !db.executeUpdate("UPDATE Foods SET modtime = '2024-01-01 10:00:00' WHERE modtime IS NULL") ||
            !db.commit())
            return false;
    }
    return true;
}

// The integrity check and every row of the tables a merge writes, as one text: a killed merge must leave
// exactly the text of before or of the merged result.
inline std::string syncedTablesText(const std::filesystem::path& file) {
    SqlConnection db(file.string());
    if (!db.open(false)) return "cannot open";
    return db.stringForQuery("PRAGMA integrity_check").value_or("no answer") + "\n" +
           rowsAsText(db, {"SELECT RecID, TimeField, ValueField, CatID, NoteField, Label, source, modtime, "
                           "AttribDelete FROM RecData ORDER BY RecID",
                           "SELECT RecID, FoodDesc, ParentCat, ChildCat, Carbs, source, modtime FROM Foods "
                           "ORDER BY RecID",
                           "SELECT RecKey, RecID, FoodDesc FROM Meals ORDER BY RecKey",
                           "SELECT CatID, CatName, SortOrder FROM Categories ORDER BY CatID"});
}

// The first line on which two such texts differ, from each (for failure messages).
inline std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const std::size_t line = a.rfind('\n', i) == std::string::npos ? 0 : a.rfind('\n', i) + 1;
    return "\n  " + a.substr(line, a.find('\n', i) - line) + "\n  " + b.substr(line, b.find('\n', i) - line);
}

} // namespace vantrel::test
