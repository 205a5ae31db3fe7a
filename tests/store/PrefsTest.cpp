/*
 * Checks how default preferences are registered and how unit switches rewrite stored records and
 * settings. setDefaultPrefs fills only settings that are not yet set. The unit changes convert
 * record values, update labels and modtimes, and rescale the glucose limits. Each fixture test
 * opens a fresh starter file and adds glucose, weight and medication rows whose labels decide
 * whether they are converted.
 */
#include "StoreTestSupport.h"
#include "store/UnitSwitch.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

TEST(Prefs, DefaultsFillOnlyTheGaps) {
    TestEnvironment env;
    auto& s = env.settings();
    s.setFloat("lowBG", 65.0f);
    // The value set before registration is kept: lowBG stays 65 instead of taking its default.
    VTDataManager::setDefaultPrefs();
    EXPECT_EQ(s.getFloat("lowBG"), 65.0f);
    EXPECT_EQ(s.getFloat("highBG"), 180.0f);
    EXPECT_EQ(s.getFloat("lowTargetBG"), 80.0f);
    EXPECT_EQ(s.getFloat("highTargetBG"), 120.0f);
    EXPECT_EQ(s.getFloat("insulinCarbFactor"), 15.0f);
    EXPECT_EQ(s.getFloat("insulinProteinFactor"), 7.0f);
    EXPECT_EQ(s.getFloat("insulinGlucoseTarget"), 100.0f);
    EXPECT_EQ(s.getFloat("insulinGlucoseFactor"), 60.0f);
    EXPECT_EQ(s.getInt("mealUnits"), 0);
    EXPECT_EQ(s.getString("defaultMed"), "Insulin");
    EXPECT_EQ(s.getString("defaultExer"), "Walking");
    EXPECT_EQ(s.getString("reportHeaderText"), "");
    // reportHeaderText is registered with an empty string, so it exists even though it reads the
    // same as a missing key.
    EXPECT_TRUE(s.has("reportHeaderText"));
    for (const char* key : {"mgdlUnits", "weightLbUnits", "guessCat"}) {
        EXPECT_TRUE(s.getBool(key)) << key;
    }
    for (const char* key : {"insulinMealCalc", "insulinSubtractFiber", "insulinProteinCalc",
                            "insulinGlucoseCalc", "shareFoods", "shareFoodsPromptDone", "newerAtTop"}) {
        EXPECT_TRUE(s.has(key)) << key;
        EXPECT_FALSE(s.getBool(key)) << key;
    }
    EXPECT_FALSE(s.has("introShown")); // not registered
}

class UnitConversions : public ::testing::Test {
protected:
    // Defaults are registered before the file is opened, so the conversions start from known
    // limits such as lowBG 70 and highBG 180.
    void SetUp() override {
        VTDataManager::setDefaultPrefs();
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm->db().executeUpdate(
            "INSERT INTO RecData (RecID, Label, Type, ValueField, TimeField, modtime) VALUES "
            "(-1, 'mg/dL', 'Glucose', 100, 2455000.5, '2000-01-01 00:00:00'), "
            "(-2, 'lb', 'Weight', 150, 2455000.5, '2000-01-01 00:00:00'), "
            "(-3, 'MG/DL', 'Glucose', 100, 2455000.5, '2000-01-01 00:00:00'), "
            "(-4, 'Insulin', 'Medication', 100, 2455000.5, '2000-01-01 00:00:00')"));
    }
    double value(int id) {
        return dm->db().doubleForQuery("SELECT ValueField FROM RecData WHERE RecID=?", {id});
    }
    std::string label(int id) {
        return dm->db().stringForQuery("SELECT Label FROM RecData WHERE RecID=?", {id}).value_or("");
    }
    std::string modtime(int id) {
        return dm->db().stringForQuery("SELECT modtime FROM RecData WHERE RecID=?", {id}).value_or("");
    }

    TestEnvironment env;
    std::shared_ptr<VTDataManager> dm;
};

TEST_F(UnitConversions, GlucoseGoesToMmolAndBackWithItsLimits) {
    auto& s = env.settings();
    s.setBool("mgdlUnits", false);
    applyGlucoseUnitChange(dm.get(), s, false);
    // 100 mg/dL ÷ 18 rounds to 5.6 at one decimal, and the label changes to mmol/L.
    EXPECT_DOUBLE_EQ(value(-1), 5.6);
    EXPECT_EQ(label(-1), "mmol/L");
    EXPECT_NE(modtime(-1), "2000-01-01 00:00:00"); // marked as changed for the next sync
    // Limits are divided by 18 without rounding: 70 ÷ 18 ≈ 3.889, 180 ÷ 18 = 10 and 60 ÷ 18 ≈
    // 3.333.
    EXPECT_EQ(s.getFloat("lowBG"), 70.0f / 18.0f);
    EXPECT_NEAR(s.getFloat("lowBG"), 3.8888888f, 1e-6);
    EXPECT_EQ(s.getFloat("highBG"), 10.0f);
    EXPECT_NEAR(s.getFloat("insulinGlucoseFactor"), 3.3333333f, 1e-6);
    EXPECT_FALSE(s.getBool("insulinMealCalc"));
    EXPECT_FALSE(s.getBool("insulinGlucoseCalc"));

    s.setBool("mgdlUnits", true);
    applyGlucoseUnitChange(dm.get(), s, true);
    // On the way back 5.6 × 18 gives 100.8, so the earlier rounding is not undone.
    EXPECT_NEAR(value(-1), 100.8, 1e-9);
    EXPECT_EQ(label(-1), "mg/dL");
    // The limits return as exact whole values, with no float error left over from the division by
    // 18.
    EXPECT_EQ(s.getFloat("lowBG"), 70.0f);
    EXPECT_EQ(s.getFloat("highBG"), 180.0f);
    EXPECT_EQ(s.getFloat("lowTargetBG"), 80.0f);
    EXPECT_EQ(s.getFloat("highTargetBG"), 120.0f);
    EXPECT_EQ(s.getFloat("insulinGlucoseFactor"), 60.0f);
}

TEST_F(UnitConversions, WeightGoesToKgAndBack) {
    dm->changeWeightToKG();
    // 150 lb becomes 68.0 kg at one decimal, and the way back gives 68.0 × 2.205 = 149.94, not the
    // original 150.
    EXPECT_DOUBLE_EQ(value(-2), 68.0);
    EXPECT_EQ(label(-2), "kg");
    dm->changeWeightToLB();
    EXPECT_NEAR(value(-2), 149.94, 1e-9);
    EXPECT_EQ(label(-2), "lb");
}

TEST_F(UnitConversions, OnlyExactUnitLabelsAreConverted) {
    dm->changeGlucToMMOL();
    dm->changeWeightToKG();
    // The row labelled "MG/DL" is not converted because labels must match exactly. The medication
    // row is left alone too, with its modtime unchanged, and no transaction is left open.
    EXPECT_EQ(value(-3), 100.0);
    EXPECT_EQ(label(-3), "MG/DL");
    EXPECT_EQ(value(-4), 100.0);
    EXPECT_EQ(modtime(-4), "2000-01-01 00:00:00");
    EXPECT_FALSE(dm->db().inTransaction());
}

} // namespace
