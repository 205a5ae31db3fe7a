#pragma once

#include "MealListReport.h"

namespace vantrel {

// The meal listing's day totals, in a table of its own.
class DailyFoodReport : public MealListReport {
public:
    DailyFoodReport() {
        m_reportName = "Daily Food Totals";
        m_reportDescription = "Shows your meal totals by day";
        m_templateBodyFile = "dailyfood";
        m_printingOrientation = 1;
    }
    std::string className() const override { return "DailyFoodReport"; }
};

} // namespace vantrel
