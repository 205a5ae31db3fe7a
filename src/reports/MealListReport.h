#pragma once

#include "VTReport.h"

namespace vantrel {

// The filter's meals by day: {dayname, meals, daytotal}, where daytotal is a new meal whose lines
// are the totals of the day's meals.
class MealListReport : public VTReport {
public:
    MealListReport();
    std::string className() const override { return "MealListReport"; }
    void loadRecords() override;
};

} // namespace vantrel
