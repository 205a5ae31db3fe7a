// Builds default.vtd: make_default_db SCHEMA.sql CATEGORIES.sql FOODS.csv OUT.vtd
// The foods CSV has the columns ndb,group,name,serving,grams,calories,fatcal,totfat,satfat,cholesterol,
// sodium,carbs,fiber,sugars,protein; an empty nutrient cell (unknown to the source) is stored as 0.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Exits with status 1 and leaves OUT.vtd untouched, since only the .tmp file has been written.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_default_db: %s\n", what.c_str());
    std::exit(1);
}

std::string readText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(std::string("cannot read ") + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// RFC 4180 fields: quotes around a field, doubled quotes inside.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += '"', ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
        }
    }
    // Keeps a last row that has no line break after it. Empty text gives no rows, which the header
    // check then rejects.
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

double number(const std::string& s) {
    // Text that strtod cannot read also becomes 0.
    return s.empty() ? 0.0 : std::strtod(s.c_str(), nullptr);
}

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    // sqlite3_exec runs every statement in the string, so a whole SQL file runs in one call.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) fail(err ? err : "SQL error");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) fail("usage: make_default_db SCHEMA.sql CATEGORIES.sql FOODS.csv OUT.vtd");
    const std::string out = argv[4];
    // The database is built under .tmp and renamed at the end, so a failed run never leaves a
    // partial OUT. Any stale .tmp is removed first.
    const std::string tmp = out + ".tmp";
    std::remove(tmp.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) fail("cannot create " + tmp);
    // Set before anything is written, while SQLite can still choose the page size of the new file.
    exec(db, "PRAGMA page_size=4096");
    // The schema, the categories and the foods all go in one transaction, committed only after
    // every row has been inserted.
    exec(db, "BEGIN");
    exec(db, readText(argv[1]));
    exec(db, readText(argv[2]));

    const auto rows = parseCsv(readText(argv[3]));
    // The header must have 15 fields and start with "ndb".
    if (rows.empty() || rows[0].size() != 15 || rows[0][0] != "ndb") fail("unexpected foods header");
    const char* kModtime = "2015-09-01 00:00:00";

    sqlite3_stmt* ins = nullptr;
    const char* sql =
        "INSERT INTO Foods (RecID, ParentCat, ChildCat, NDBID, Calories, FatCal, TotFat, SatFat, "
        "Cholesterol, Sodium, Carbs, Fiber, Sugars, Protein, Reserved1, Reserved2, Reserved3, "
        "Reserved4, FoodDesc, ServingDesc, CatID, RecPos, modtime, source) VALUES (?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?, ?, 0, 0, ?, '')";
    // Of the 19 placeholders, the first 15 are RecID, ParentCat, ChildCat, NDBID, the ten
    // nutrients and Reserved1. They are followed by FoodDesc, ServingDesc and modtime;
    // Reserved2-4, CatID, RecPos and source are fixed.
    if (sqlite3_prepare_v2(db, sql, -1, &ins, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));

    std::map<std::string, int> groups;
    int nextRecId = 1;
    // RecIDs run from 1 with no gaps across group and food rows. The statement is reset and every
    // placeholder is bound again for each row.
    auto insert = [&](int parent, int child, int ndb, const std::vector<double>& nutrients, double servings,
                      const std::string& name, const std::string& serving) {
        sqlite3_reset(ins);
        int i = 1;
        sqlite3_bind_int(ins, i++, nextRecId++);
        sqlite3_bind_int(ins, i++, parent);
        sqlite3_bind_int(ins, i++, child);
        sqlite3_bind_int(ins, i++, ndb);
        for (double n : nutrients)
            sqlite3_bind_double(ins, i++, n);
        sqlite3_bind_double(ins, i++, servings);
        sqlite3_bind_text(ins, i++, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, i++, serving.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, i++, kModtime, -1, SQLITE_STATIC);
        if (sqlite3_step(ins) != SQLITE_DONE) fail(sqlite3_errmsg(db));
    };

    // Groups first, in order of first appearance, so that their numbers are stable.
    for (size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() != 15)
            fail("row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) + " fields");
        const std::string& group = rows[r][1];
        if (!groups.count(group)) {
            const int child = static_cast<int>(groups.size()) + 1;
            groups.emplace(group, child);
            insert(-1, child, 0, std::vector<double>(10, 0.0), 1.0, group, "");
        }
    }
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& f = rows[r];
        // calories, fatcal, totfat, satfat, cholesterol, sodium, carbs, fiber, sugars, protein
        std::vector<double> nutrients;
        for (size_t c = 5; c < 15; ++c)
            nutrients.push_back(number(f[c]));
        // Each food points to its group's number through ParentCat, with ChildCat 0. NDBID is atoi
        // of the ndb text, so text that is not a number gives 0.
        insert(groups.at(f[1]), 0, std::atoi(f[0].c_str()), nutrients, 1.0, f[2], f[3]);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    // VACUUM cannot run inside a transaction, so it follows the COMMIT and compacts the file.
    exec(db, "VACUUM");
    sqlite3_close(db);
    // The rename replaces any existing OUT only after the whole build has succeeded.
    if (std::rename(tmp.c_str(), out.c_str()) != 0) fail("cannot write " + out);
    return 0;
}
