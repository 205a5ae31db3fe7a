#pragma once

#include "Date.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

// One flat per-user store of named, typed values. Absent keys read as false, 0 or empty.
class Settings {
public:
    using Value = std::variant<bool, int, float, double, std::string, std::vector<std::string>, Date>;

    virtual ~Settings() = default;

    virtual std::optional<Value> value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, Value value) = 0;
    virtual void remove(const std::string& key) = 0;
    virtual std::vector<std::string> keys() const = 0;

    bool has(const std::string& key) const { return value(key).has_value(); }
    // Writes what was set to permanent storage now (where the store keeps it in memory first).
    virtual void sync() {}

    bool getBool(const std::string& key) const;
    int getInt(const std::string& key) const;
    float getFloat(const std::string& key) const;
    double getDouble(const std::string& key) const;
    std::string getString(const std::string& key) const;
    std::vector<std::string> getStringList(const std::string& key) const;
    std::optional<Date> getDate(const std::string& key) const;

    void setBool(const std::string& key, bool v) { setValue(key, v); }
    void setInt(const std::string& key, int v) { setValue(key, v); }
    void setFloat(const std::string& key, float v) { setValue(key, v); }
    void setDouble(const std::string& key, double v) { setValue(key, v); }
    void setString(const std::string& key, std::string v) { setValue(key, std::move(v)); }
    void setStringList(const std::string& key, std::vector<std::string> v) { setValue(key, std::move(v)); }
    void setDate(const std::string& key, Date v) { setValue(key, v); }

    // The store the programs use; tests install a MemorySettings.
    static Settings& instance();
    static void setInstance(std::shared_ptr<Settings> settings);
};

} // namespace vantrel
