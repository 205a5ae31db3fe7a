/*
 * Keeps text-keyed values in insertion order in a vector, with a hash index from key to position
 * that exists only once the map holds at least kIndexThreshold (12) entries. Lookups go through
 * indexOf, which scans the vector below that size and uses the index above it. Adding to or
 * removing from the map keeps the index in step with the vector positions.
 */
#include "templates/ValueMap.h"

namespace vantrel {

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries)
        set(key, value);
}

std::size_t ValueMap::indexOf(std::string_view key) const {
    // Below the threshold the index is empty, so a linear scan is the only way to find a key.
    if (m_entries.size() < kIndexThreshold) {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].first == key) return i;
        return kNone;
    }
    auto it = m_index.find(key);
    return it == m_index.end() ? kNone : it->second;
}

void ValueMap::rebuildIndex() {
    m_index.clear();
    if (m_entries.size() < kIndexThreshold) return;
    m_index.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_index.emplace(m_entries[i].first, i);
}

const Value* ValueMap::find(std::string_view key) const {
    const std::size_t i = indexOf(key);
    return i == kNone ? nullptr : &m_entries[i].second;
}

Value* ValueMap::find(std::string_view key) {
    const std::size_t i = indexOf(key);
    return i == kNone ? nullptr : &m_entries[i].second;
}

Value ValueMap::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value();
}

void ValueMap::set(std::string_view key, Value value) {
    const std::size_t i = indexOf(key);
    if (i != kNone) {
        m_entries[i].second = std::move(value);
        return;
    }
    m_entries.emplace_back(std::string(key), std::move(value));
    // Reaching exactly 12 entries builds the index from all of them. Past that, only the new last
    // position is added.
    if (m_entries.size() == kIndexThreshold)
        rebuildIndex();
    else if (m_entries.size() > kIndexThreshold)
        m_index.emplace(m_entries.back().first, m_entries.size() - 1);
}

bool ValueMap::erase(std::string_view key) {
    const std::size_t i = indexOf(key);
    if (i == kNone) return false;
    // Erasing shifts every later entry down one position, so the whole index is rebuilt. The
    // rebuild also empties the index when the size drops below 12.
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    rebuildIndex();
    return true;
}

void ValueMap::clear() {
    m_entries.clear();
    m_index.clear();
}

ValueMap ValueMap::deepCopy() const {
    ValueMap copy;
    copy.m_entries.reserve(m_entries.size());
    for (const auto& [key, value] : m_entries)
        copy.m_entries.emplace_back(key, value.deepCopy());
    // The index is built once, after all entries are copied.
    copy.rebuildIndex();
    return copy;
}

} // namespace vantrel
