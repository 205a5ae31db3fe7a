// The store's batch of new records, which the CSV import saves through: the same rows as saving the
// records one by one, and nothing at all when any of them fails.
#include "ImportTestSupport.h"
#include "store/VTBPRecord.h"
#include "store/VTFoodItem.h"
#include "store/VTMealRecord.h"
#include "support/TableText.h"
#include "support/TestFiles.h"

#include <filesystem>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Every column of every record and meal line but the save's own time stamp.
std::string dump(VTDataManager& dm) {
    return rowsAsText(
        dm.db(),
        {"SELECT RecID, NoteField, CatID, Label, RecPos, quote(TimeField), Type, quote(ValueField), Source, "
         "AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate, modtime IS NOT NULL FROM "
         "RecData ORDER BY RecID",
         "SELECT * FROM Meals ORDER BY RecKey"},
        "NULL");
}

std::shared_ptr<VTFoodItem> line(const char* name, double carbs, double servings) {
    auto l = std::make_shared<VTFoodItem>();
    l->foodDesc = name;
    l->carbs = carbs;
    l->servings = servings;
    l->calories = carbs * 4;
    return l;
}

// A fresh set of records of every kind, meals with several lines (and one without), in a fixed order.
std::vector<VTRecordPtr> records(Date start) {
    std::vector<VTRecordPtr> out;
    auto add = [&](const char* type, double minutes, double value, std::optional<std::string> label,
                   std::string note, int catID) {
        auto r = VTRecord::createForType(type);
        r->setTime(start.addingSeconds(minutes * 60));
        r->setValue(value);
        if (label) r->setLabel(std::move(label));
        r->setNote(std::move(note));
        r->setCatID(catID);
        out.push_back(r);
        return r;
    };
    add("Glucose", 0, 104, "mg/dL", "before \"breakfast\"", 1);
    auto meal = add("Food", 5, 0, std::nullopt, "", 1);
    dynamic_cast<VTMealRecord&>(*meal).setFoods({line("Oats", 27, 1.5), line("Milk", 12, 1)});
    add("Medication", 6, 4.5, "Humalog", "", 1);
    add("Food", 7, 0, std::nullopt, "empty meal", 2);
    dynamic_cast<VTMealRecord&>(*out.back()).setFoods({});
    add("Exercise", 60, 30, "Walk", "", 0);
    auto bp = add("BP", 61, 0, std::nullopt, "left arm", 0);
    auto& pressure = dynamic_cast<VTBPRecord&>(*bp);
    pressure.setSystolic(-120); // the packed form keeps signed numbers
    pressure.setDiastolic(80);
    pressure.setPulse(65);
    add("Weight", 62, 80.25, "kg", "", 0);
    add("Note", 63, 0, std::nullopt, "caf\xC3\xA9", 2);
    auto last = add("Food", 64, 0, std::nullopt, "", 2);
    dynamic_cast<VTMealRecord&>(*last).setFoods(
        {line("Rice", 45, 1), line("Beans", 20, 0.5), line("Salsa", 3, 2)});
    return out;
}

class BatchSave : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // Records and lines already there, one with a positive ID from elsewhere: new IDs go below the
        // smallest.
        ASSERT_TRUE(dm->db().executeUpdate(
            "INSERT INTO RecData (RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField) "
            "VALUES "
            "(-7,'kept',1,'mg/dL',0,?,'Glucose',100), (12,'elsewhere',0,'mg/dL',0,?,'Glucose',90)",
            local(2024, 3, 1, 7, 10), local(2024, 3, 1, 8, 10)));
        ASSERT_TRUE(dm->db().executeUpdate(
            "INSERT INTO Meals (RecKey, RecID, FoodDesc, Carbs, Servings) VALUES (-30, -99, 'old', 1, 1)"));
        other = VTDataManager::initWithFile(copyOf("Other.vtd"), false);
        ASSERT_TRUE(other);
    }
    std::string copyOf(const std::string& name) {
        const auto p = env.path(name).string();
        std::filesystem::copy_file(path, p);
        return p;
    }
    std::shared_ptr<VTDataManager> other;
};

TEST_F(BatchSave, GivesTheRowsOfSavingOneByOne) {
    const Date start = local(2024, 3, 5, 7, 0);
    ASSERT_TRUE(other->setDataLoadingMode(true));
    for (const auto& r : records(start))
        ASSERT_TRUE(other->saveRecord(*r));
    ASSERT_TRUE(other->setDataLoadingMode(false));

    // In batches of different sizes, inside one data-loading transaction, as the import saves.
    auto batch = records(start);
    ASSERT_TRUE(dm->setDataLoadingMode(true));
    ASSERT_TRUE(dm->saveNewRecords({batch.begin(), batch.begin() + 4}));
    ASSERT_TRUE(dm->saveNewRecords({}));
    ASSERT_TRUE(dm->saveNewRecords({batch.begin() + 4, batch.end()}));
    ASSERT_TRUE(dm->setDataLoadingMode(false));

    EXPECT_EQ(dump(*dm), dump(*other));
    EXPECT_EQ(batch.front()->recID(), -8);
    EXPECT_EQ(batch.back()->recID(), -8 - int(batch.size()) + 1);
    EXPECT_EQ(dynamic_cast<VTMealRecord&>(*batch.back()).foods().back()->recID, -35);
    for (const auto& r : batch)
        EXPECT_EQ(r->originatingDataManager(), dm);

    // Outside data-loading mode the batch is a transaction of its own.
    auto more = records(start.addingSeconds(86400));
    ASSERT_TRUE(dm->saveNewRecords(more));
    EXPECT_EQ(count(), 2 + 2 * int(batch.size()));
    EXPECT_FALSE(dm->db().inTransaction());
}

TEST_F(BatchSave, AFailureStoresNoneOfTheBatch) {
    const std::string before = dump(*dm);
    struct FailureCase {
        const char* name;
        const char* trigger; // makes the file refuse one write; empty: the batch itself is refused
        std::size_t failedAt;
    };
    const FailureCase cases[] = {
        {"the file refuses a record", "BEFORE INSERT ON RecData WHEN NEW.Type = 'Exercise'", 4},
        {"the file refuses a meal line", "BEFORE INSERT ON Meals WHEN NEW.FoodDesc = 'Beans'", 8},
        {"a record that cannot be stored", "", 5},
        {"a record saved before", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto batch = records(local(2024, 3, 5, 7, 0));
        if (*c.trigger)
            ASSERT_TRUE(dm->db().executeUpdate(std::string("CREATE TRIGGER refuse ") + c.trigger +
                                               " BEGIN SELECT RAISE(ABORT, 'refused on purpose'); END"));
        else if (c.failedAt == 5)
            dynamic_cast<VTBPRecord&>(*batch[5]).setPulse(40000);
        else
            batch[2]->setRecID(-7);
        ASSERT_TRUE(dm->setDataLoadingMode(true));
        std::size_t failedAt = 99;
        EXPECT_FALSE(dm->saveNewRecords(batch, &failedAt));
        EXPECT_EQ(failedAt, c.failedAt);
        // The outer transaction is still open and whole: what came before the batch can be committed.
        EXPECT_TRUE(dm->db().inTransaction());
        EXPECT_TRUE(dm->setDataLoadingMode(false));
        EXPECT_EQ(dump(*dm), before);
        for (std::size_t i = 0; i < batch.size(); ++i)
            EXPECT_EQ(batch[i]->recID(), c.failedAt == 2 && i == 2 ? -7 : 0) << i;
        if (*c.trigger) {
            EXPECT_TRUE(dm->lastFailure() && contains(dm->lastFailure()->message, "refused on purpose"));
            ASSERT_TRUE(dm->db().executeUpdate("DROP TRIGGER refuse"));
        }
    }
    // The same records go in once nothing stands in the way.
    auto batch = records(local(2024, 3, 5, 7, 0));
    EXPECT_TRUE(dm->saveNewRecords(batch));
    EXPECT_EQ(count(), 2 + int(batch.size()));
}

} // namespace
