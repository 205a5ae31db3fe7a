/*
 * Keeps settings in an ordered map guarded by a mutex, so each call is atomic on its own and
 * keys() returns the keys sorted.
 */
#include "MemorySettings.h"

namespace vantrel {

std::optional<Settings::Value> MemorySettings::value(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

void MemorySettings::setValue(const std::string& key, Value value) {
    std::lock_guard lock(m_mutex);
    // Replaces any existing value, even one of another type.
    m_values[key] = std::move(value);
}

void MemorySettings::remove(const std::string& key) {
    std::lock_guard lock(m_mutex);
    // Removing an absent key does nothing.
    m_values.erase(key);
}

std::vector<std::string> MemorySettings::keys() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [k, v] : m_values)
        out.push_back(k);
    return out;
}

} // namespace vantrel
