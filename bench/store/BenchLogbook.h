#pragma once

// The logbook of the store benchmark: about 34 records a day of every kind, made as the program makes
// them. The report benchmark uses the same file.
#include "store/VTBPRecord.h"
#include "store/VTDataManager.h"
#include "store/VTMealRecord.h"
#include "store/VTRecordKinds.h"

#include <cstdlib>
#include <random>
#include <vector>

namespace vantrel::bench {

// A day of an intensively logging user: glucose many times, meals of 2 to 5 lines, doses, a walk,
// sometimes a note, weight and blood pressure. Records are made as the program makes them.
inline std::vector<VTRecordPtr> makeRecords(int count, Date start, std::mt19937& rng) {
    const char* notes[] = {"", "", "", "felt a little low after the walk", "sick day", "new sensor"};
    std::vector<VTRecordPtr> out;
    out.reserve(size_t(count));
    Date t = start;
    for (int i = 0; i < count; ++i) {
        t = t.addingSeconds(2400 + rng() % 1200); // about 34 a day
        const int pick = int(rng() % 34);
        VTRecordPtr r;
        if (pick < 20) {
            r = std::make_shared<VTGlucRecord>();
            r->setValue(60 + rng() % 220);
        } else if (pick < 24) {
            auto meal = std::make_shared<VTMealRecord>();
            std::vector<VTFoodItemPtr> lines;
            const int n = 2 + int(rng() % 4);
            for (int l = 0; l < n; ++l) {
                auto f = std::make_shared<VTFoodItem>();
                f->foodDesc = "Milk, whole, 3.25% milkfat, with added vitamin D";
                f->servingDesc = "1 cup";
                f->parentCat = 1;
                f->ndbID = 1077;
                f->calories = 148.8;
                f->carbs = double(rng() % 60);
                f->protein = 7.7;
                f->totfat = 7.9;
                f->servings = 1.0 + (rng() % 3) * 0.5;
                lines.push_back(f);
            }
            meal->setFoods(std::move(lines));
            r = meal;
        } else if (pick < 29) {
            r = std::make_shared<VTMedRecord>();
            r->setLabel(rng() % 2 ? "Insulin" : "Lantus");
            r->setValue(1 + rng() % 20);
        } else if (pick < 30) {
            r = std::make_shared<VTExerciseRecord>();
            r->setValue(10 + rng() % 50);
        } else if (pick < 31) {
            r = std::make_shared<VTNoteRecord>();
        } else if (pick < 32) {
            r = std::make_shared<VTWeightRecord>();
            r->setValue(150 + (rng() % 400) / 10.0);
        } else {
            auto bp = std::make_shared<VTBPRecord>();
            bp->setSystolic(100 + int(rng() % 60));
            bp->setDiastolic(60 + int(rng() % 30));
            bp->setPulse(50 + int(rng() % 50));
            r = bp;
        }
        r->setTime(t);
        r->setCatID(int(rng() % 8));
        r->setNote(notes[rng() % 6]);
        out.push_back(std::move(r));
    }
    return out;
}

inline void saveAll(VTDataManager& dm, const std::vector<VTRecordPtr>& records) {
    dm.setDataLoadingMode(true);
    for (const auto& r : records)
        if (!dm.saveRecord(*r)) std::exit(1);
    dm.setDataLoadingMode(false);
}

} // namespace vantrel::bench
