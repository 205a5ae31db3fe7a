#pragma once

#include "templates/Value.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel {

// A map with text keys that keeps its keys in insertion order (loops over a map give its values
// in that order; JSON objects keep the order of the file).
class ValueMap {
public:
    using Entry = std::pair<std::string, Value>;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    bool contains(std::string_view key) const { return indexOf(key) != kNone; }
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The entry, or an absent value.
    Value get(std::string_view key) const;
    // Replaces the entry in place, or appends a new one.
    void set(std::string_view key, Value value);
    bool erase(std::string_view key);
    // Removes every entry, keeping the memory for new ones.
    void clear();

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    auto rbegin() const { return m_entries.rbegin(); }
    auto rend() const { return m_entries.rend(); }

    ValueMap deepCopy() const;

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Small maps are searched linearly; larger ones get a hash index.
    static constexpr std::size_t kIndexThreshold = 12;

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::size_t indexOf(std::string_view key) const;
    void rebuildIndex();

    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> m_index;
};

} // namespace vantrel
