#include "MealListReport.h"

#include "ReportObjects.h"
#include "store/VTMealRecord.h"

namespace vantrel {

MealListReport::MealListReport() {
    m_reportName = "Meal Listing";
    m_reportDescription = "Shows your meal details";
    m_templateBodyFile = "meallist";
    m_printingOrientation = 1;
}

void MealListReport::loadRecords() {
    loadWith(filterSQLForType("Food"));
    // Each day's total meal, kept beside its map until the day's meals are all added.
    std::vector<std::shared_ptr<VTMealRecord>> totals;
    const auto days = groupByDay(
        m_loaded,
        [&](const std::string& dayname) {
            auto dayTotal = std::make_shared<VTMealRecord>();
            dayTotal->setFoods({}); // a new meal has no lines to load
            totals.push_back(dayTotal);
            auto day = std::make_shared<ValueMap>();
            day->set("dayname", Value(dayname));
            day->set("meals", Value::newList());
            day->set("daytotal", recordValue(dayTotal));
            return day;
        },
        [&](ValueMap& day, const VTRecordPtr& r) {
            day.find("meals")->list()->push_back(recordValue(r));
            if (const auto* meal = dynamic_cast<const VTMealRecord*>(r.get()))
                totals.back()->foods().push_back(meal->totals());
        });
    setRecords(listOf(days));
}

} // namespace vantrel
