/*
 * Shared behaviour of every record kind: building a record from its type string, graph time,
 * saving and deleting through the data manager it holds, the sync's sameness test and the base
 * template properties. The factory passes its arguments through unchanged. Category names and
 * deletes go through the originating data manager and give nothing without one.
 */
#include "VTRecord.h"

#include "VTBPRecord.h"
#include "VTDataManager.h"
#include "VTMealRecord.h"
#include "VTRecordKinds.h"
#include "platform/Clock.h"
#include "platform/Locale.h"

#include <cmath>

namespace vantrel {

// A new record is stamped with the current moment; the Blank constructor leaves the time absent
// for a stored row to fill.
VTRecord::VTRecord()
    : m_time(Clock::instance().now()) {}

namespace {
// Called with no arguments or with a Blank, so each listed kind needs both constructors; an
// unmatched type string gives null rather than some default kind.
template <class... A> std::shared_ptr<VTRecord> makeKind(std::string_view type, A... a) {
    if (type == "Glucose") return std::make_shared<VTGlucRecord>(a...);
    if (type == "Food") return std::make_shared<VTMealRecord>(a...);
    if (type == "Medication") return std::make_shared<VTMedRecord>(a...);
    if (type == "Exercise") return std::make_shared<VTExerciseRecord>(a...);
    if (type == "Note") return std::make_shared<VTNoteRecord>(a...);
    if (type == "Weight") return std::make_shared<VTWeightRecord>(a...);
    if (type == "BP") return std::make_shared<VTBPRecord>(a...);
    return nullptr;
}
} // namespace

std::shared_ptr<VTRecord> VTRecord::createForType(std::string_view typeString) {
    return makeKind(typeString);
}

std::shared_ptr<VTRecord> VTRecord::createForType(std::string_view typeString, Blank b) {
    return makeKind(typeString, b);
}

const std::vector<std::string>& VTRecord::allTypeStrings() {
    static const std::vector<std::string> types{"Glucose", "Food",   "Medication", "Exercise",
                                                "Note",    "Weight", "BP"};
    return types;
}

std::string VTRecord::formatted(std::string_view printfFormat, double value) {
    return Locale::instance().formatNumber(printfFormat, value);
}

std::optional<std::string> VTRecord::catString() const {
    if (!m_dataManager) return std::nullopt;
    return m_dataManager->categoryNameForID(m_catID);
}

double VTRecord::jsTime() const {
    if (!m_time) return 0.0;
    // The offset in force at the record's own moment, so that graphs show the wall-clock time at
    // which the entry was made, also across daylight-saving changes.
    const double local = m_time->secondsSince1970 + Locale::instance().secondsFromGMT(*m_time);
    // A moment of 12:00 UTC where the offset is +2 hours gives 14:00 read as UTC, times 1000 for
    // milliseconds; a record without a time graphs at 0.
    return local * 1000.0;
}

void VTRecord::deleteFromDM() {
    if (m_dataManager) m_dataManager->deleteRecord(*this);
}

bool VTRecord::saveWithModtimeAndSourceToDM(const std::shared_ptr<VTDataManager>& dm) {
    // The record's own modtime and source are written over the stored ones only after the record
    // itself was saved.
    if (!dm || !dm->saveRecord(*this)) return false;
    dm->saveModtimeAndSourceForRecord(*this);
    return true;
}

bool VTRecord::matchesItem(const VTRecord& other) const {
    if (valueString() != other.valueString()) return false;
    if (!m_time || !other.m_time) return false;
    // Truncation towards zero lets 5.9 seconds count as 5 and pass, while 6.0 fails: hence less
    // than 6 seconds in either direction.
    const double seconds = std::trunc(m_time->secondsSince(*other.m_time));
    if (seconds < -5 || seconds > 5) return false;
    if (typeString() != other.typeString()) return false;
    const auto myCat = catString();
    const auto otherCat = other.catString();
    // Both sides need a category name, so a record without a data manager, or with an unknown
    // category ID, matches nothing, not even itself.
    if (!myCat || !otherCat || *myCat != *otherCat) return false;
    if (m_note != other.m_note) return false;
    const auto myLabel = displayLabel();
    const auto otherLabel = other.displayLabel();
    return myLabel && otherLabel && *myLabel == *otherLabel;
}

// Unknown names give an empty value, as do absent optional texts and an absent time, rather than
// an empty string.
PropertyValue VTRecord::propertyValue(std::string_view name) const {
    auto text = [](const std::optional<std::string>& s) -> PropertyValue {
        if (s) return *s;
        return {};
    };
    if (name == "recID") return std::int64_t(m_recID);
    if (name == "catID") return std::int64_t(m_catID);
    if (name == "time") {
        if (m_time) return *m_time;
        return {};
    }
    if (name == "value") return m_value;
    if (name == "note") return m_note;
    if (name == "label") return text(m_label);
    if (name == "source") return text(m_source);
    if (name == "modtime") return text(m_modtime);
    if (name == "selected") return m_selected;
    if (name == "typeString") return typeString();
    if (name == "valueString") return valueString();
    if (name == "displayLabel") return text(displayLabel());
    if (name == "catString") return text(catString());
    if (name == "jsTime") return jsTime();
    return {};
}

} // namespace vantrel
