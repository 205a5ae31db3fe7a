/*
 * Shared fixture and builders for the store tests. It provides a UTC parser for literal times and
 * a fixture that opens a copy of the starter file with default settings and a US English, UTC
 * locale. It also has raw SQL helpers and factories for directly inserted rows and food lines.
 */
#pragma once

#include "platform/Locale.h"
#include "sql/JulianDay.h"
#include "store/VTBPRecord.h"
#include "store/VTDataManager.h"
#include "store/VTMealRecord.h"
#include "store/VTRecordKinds.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vantrel::test {

// A UTC moment from "yyyy-MM-dd HH:mm:ss".
inline Date utc(const char* text) {
    // This parser keeps its own UTC locale, so literal times do not depend on the global instance.
    // The result is dereferenced, so the text must match the pattern.
    static const Locale zulu("en_US", "UTC");
    return *zulu.parsePattern(text, "yyyy-MM-dd HH:mm:ss");
}

// A fresh copy of the starter data file with default settings, US English numbers and UTC.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Default preferences and the locale are set before the file is opened.
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", "UTC"));
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
    }
    void TearDown() override {
        // The manager is released before the global locale is cleared.
        dm.reset();
        Locale::setInstance(nullptr);
    }

    void sql(const std::string& statement) { ASSERT_TRUE(dm->db().executeUpdate(statement)) << statement; }
    int intQuery(const std::string& q) { return dm->db().intForQuery(q); }
    double doubleQuery(const std::string& q) { return dm->db().doubleForQuery(q); }
    std::optional<std::string> textQuery(const std::string& q) { return dm->db().stringForQuery(q); }

    // A record row written directly, as another edition or an older file would have it.
    void insertRow(int recID, const char* type, const char* time, double value, const char* label = "",
                   int catID = 0, const char* note = "") {
        // All values are bound. RecPos is always 0, and modtime and source are left NULL.
        ASSERT_TRUE(dm->db().executeUpdate(
            "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField) "
            "VALUES (?, ?, ?, ?, 0, ?, ?, ?)",
            recID, note, catID, label, utc(time), type, value));
    }

    // Every line built here has the serving "1 cup". Fiber is 0 unless given.
    static std::shared_ptr<VTFoodItem> line(const char* name, double carbs, double servings,
                                            double fiber = 0) {
        auto f = std::make_shared<VTFoodItem>();
        f->foodDesc = name;
        f->servingDesc = "1 cup";
        f->carbs = carbs;
        f->fiber = fiber;
        f->servings = servings;
        return f;
    }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> dm;
};

} // namespace vantrel::test
