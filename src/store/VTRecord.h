#pragma once

#include "PropertyValue.h"
#include "platform/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class VTDataManager;

// One logged entry. The seven kinds are subclasses; each answers its type string (also the Type column
// value), and turns its value and label into text. A record keeps the data manager it was loaded from
// or last saved to alive, so that it can still name its category and load its meal lines.
class VTRecord {
public:
    // Tag for records about to be filled from a stored row: no settings are read for defaults.
    struct Blank {};

    virtual ~VTRecord() = default;
    VTRecord(const VTRecord&) = delete;
    VTRecord& operator=(const VTRecord&) = delete;

    // A new record of the kind named by its type string ("Glucose", "Food", ...), with the defaults of
    // a new record; null for an unknown type string.
    static std::shared_ptr<VTRecord> createForType(std::string_view typeString);
    static std::shared_ptr<VTRecord> createForType(std::string_view typeString, Blank);
    // The seven type strings, in the order the record kinds are listed to users.
    static const std::vector<std::string>& allTypeStrings();

    int recID() const { return m_recID; }
    void setRecID(int id) { m_recID = id; }
    int catID() const { return m_catID; }
    void setCatID(int id) { m_catID = id; }
    // Absent only for a row stored without a time; such a record cannot be saved.
    const std::optional<Date>& time() const { return m_time; }
    void setTime(std::optional<Date> t) { m_time = t; }
    double value() const { return m_value; }
    void setValue(double v) { m_value = v; }
    const std::string& note() const { return m_note; }
    void setNote(std::string n) { m_note = std::move(n); }
    const std::optional<std::string>& label() const { return m_label; }
    void setLabel(std::optional<std::string> l) { m_label = std::move(l); }
    const std::optional<std::string>& source() const { return m_source; }
    void setSource(std::optional<std::string> s) { m_source = std::move(s); }
    const std::optional<std::string>& modtime() const { return m_modtime; }
    void setModtime(std::optional<std::string> m) { m_modtime = std::move(m); }
    const std::shared_ptr<VTDataManager>& originatingDataManager() const { return m_dataManager; }
    void setOriginatingDataManager(std::shared_ptr<VTDataManager> dm) { m_dataManager = std::move(dm); }
    bool selected() const { return m_selected; }
    void setSelected(bool s) { m_selected = s; }

    // The category's name from the originating data manager; none without one or for an unknown ID.
    virtual std::optional<std::string> catString() const;
    virtual std::string valueString() const = 0;
    // The label as shown and as stored in the Label column; none when the record lacks what it needs.
    virtual std::optional<std::string> displayLabel() const = 0;
    virtual std::string typeString() const = 0;
    virtual void select() { m_selected = true; }
    virtual void deselect() { m_selected = false; }
    // Milliseconds for graph scripts: the record's local wall-clock time read as if it were UTC.
    virtual double jsTime() const;
    virtual void deleteFromDM();
    // Saves into dm and then writes this record's own modtime and source over the stored ones.
    virtual bool saveWithModtimeAndSourceToDM(const std::shared_ptr<VTDataManager>& dm);
    // The sameness test of the sync: equal texts and times less than 6 seconds apart.
    virtual bool matchesItem(const VTRecord& other) const;
    // Loads what the record keeps outside its row (a meal's lines).
    virtual void loadAllData() {}

    // The record's properties by name, for templates: recID, catID, time, value, note, label, source,
    // modtime, selected, typeString, valueString, displayLabel, catString, jsTime, and those of the kind.
    virtual PropertyValue propertyValue(std::string_view name) const;

protected:
    VTRecord();
    explicit VTRecord(Blank) {}

    // printf-style number in the user's locale.
    static std::string formatted(std::string_view printfFormat, double value);

private:
    int m_recID = 0;
    int m_catID = 0;
    std::optional<Date> m_time;
    double m_value = 0.0;
    std::string m_note;
    std::optional<std::string> m_label;
    std::optional<std::string> m_source;
    std::optional<std::string> m_modtime;
    std::shared_ptr<VTDataManager> m_dataManager;
    bool m_selected = true;
};

using VTRecordPtr = std::shared_ptr<VTRecord>;

} // namespace vantrel
