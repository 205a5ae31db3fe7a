#pragma once

#include "platform/Clock.h"
#include "platform/FileServices.h"
#include "platform/Locale.h"
#include "reports/ReportJson.h"
#include "reports/VTReport.h"
#include "store/VTBPRecord.h"
#include "store/VTDataManager.h"
#include "store/VTMealRecord.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

namespace vantrel::test {

// A UTC moment from "yyyy-MM-dd HH:mm:ss".
inline Date utcTime(const char* text) {
    static const Locale zulu("en_US", "UTC");
    return *zulu.parsePattern(text, "yyyy-MM-dd HH:mm:ss");
}

// A fresh starter data file with default settings, US English in UTC, the clock at 2026-12-15 12:00
// UTC and the resource folder pointed at the test's own templates.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        VTDataManager::setDefaultPrefs(env.settings());
        Locale::setInstance(std::make_shared<Locale>("en_US", zone()));
        clock = &env.useFakeClock(utcTime("2026-12-15 12:00:00"));
        dm = VTDataManager::initWithFile(env.copyOfDefaultDatabase(), false);
        ASSERT_TRUE(dm);
        std::filesystem::create_directories(env.path("resources/reports"));
        FileServices::setInstance(std::make_shared<FileServices>(FileServices::Folders{
            env.path("docs"), env.path("data"), env.path("resources"), env.path("tmp")}));
    }
    void TearDown() override {
        dm.reset();
        FileServices::setInstance(nullptr);
        Locale::setInstance(nullptr);
    }
    virtual std::string zone() const { return "UTC"; }

    VTRecordPtr add(const char* type, const char* time, double value, int catID = 0,
                    std::optional<std::string> label = std::nullopt, std::string note = "") {
        auto r = VTRecord::createForType(type);
        r->setTime(utcTime(time));
        r->setValue(value);
        r->setCatID(catID);
        if (label) r->setLabel(label);
        r->setNote(std::move(note));
        EXPECT_TRUE(dm->saveRecord(*r)) << type << " " << time;
        return r;
    }
    VTRecordPtr addGlucose(const char* time, double value, int catID = 0) {
        return add("Glucose", time, value, catID);
    }
    VTRecordPtr addMeal(const char* time, int catID,
                        std::vector<std::tuple<const char*, double, double>> lines) {
        auto meal = std::make_shared<VTMealRecord>();
        meal->setTime(utcTime(time));
        meal->setCatID(catID);
        meal->setFoods({});
        for (const auto& [name, carbs, servings] : lines) {
            auto f = std::make_shared<VTFoodItem>();
            f->foodDesc = name;
            f->servingDesc = "1 serving";
            f->carbs = carbs;
            f->calories = carbs * 4;
            f->servings = servings;
            meal->foods().push_back(f);
        }
        EXPECT_TRUE(dm->saveRecord(*meal));
        return meal;
    }
    VTRecordPtr addBP(const char* time, int sys, int dia, int pulse, int catID = 0) {
        auto bp = std::make_shared<VTBPRecord>();
        bp->setTime(utcTime(time));
        bp->setSystolic(sys);
        bp->setDiastolic(dia);
        bp->setPulse(pulse);
        bp->setCatID(catID);
        EXPECT_TRUE(dm->saveRecord(*bp));
        return bp;
    }

    // Runs the report's loadRecords and prepVariables and gives its variables as parsed JSON.
    nlohmann::json variablesOf(VTReport& report, std::optional<std::string> filterSQL = std::nullopt) {
        report.setDataManager(dm);
        report.setFilterSQL(std::move(filterSQL));
        report.setFilterDesc("<p>all</p>");
        report.loadRecords();
        report.prepVariables();
        return nlohmann::json::parse(ReportJson::variablesJson(report));
    }
    nlohmann::json variablesOf(const std::string& name, std::optional<std::string> filterSQL = std::nullopt) {
        auto report = VTReport::reportNamed(name);
        EXPECT_TRUE(report) << name;
        if (!report) return {};
        return variablesOf(*report, std::move(filterSQL));
    }

    void writeTemplate(const std::string& name, const std::string& text) {
        std::ofstream(env.path("resources/reports") / (name + ".html"), std::ios::binary) << text;
    }

    TestEnvironment env;
    FakeClock* clock = nullptr;
    std::shared_ptr<VTDataManager> dm;
};

} // namespace vantrel::test
