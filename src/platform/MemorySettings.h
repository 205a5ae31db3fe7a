#pragma once

#include "Settings.h"

#include <map>
#include <mutex>

namespace vantrel {

// A settings store that lives in memory: tests, and programs run without a per-user store.
class MemorySettings final : public Settings {
public:
    std::optional<Value> value(const std::string& key) const override;
    void setValue(const std::string& key, Value value) override;
    void remove(const std::string& key) override;
    std::vector<std::string> keys() const override;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Value> m_values;
};

} // namespace vantrel
