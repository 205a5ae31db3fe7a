/*
 * Holds the process's settings store, a MemorySettings until another is installed, and turns raw
 * stored values into the results of the typed getters. Each getter reads value() once and converts
 * leniently: numbers may arrive as text, bools as numbers, and lists as a single string. A missing
 * key, or a type with no conversion, gives false, 0, empty or nullopt.
 */
#include "Settings.h"

#include "MemorySettings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vantrel {

namespace {

std::shared_ptr<Settings>& installed() {
    static std::shared_ptr<Settings> s = std::make_shared<MemorySettings>();
    return s;
}

// Stores written by other programs may hold numbers as text; read them leniently.
double numberOf(const Settings::Value& v) {
    // A bool becomes 0 or 1. Text goes through strtod, so "2.5x" gives 2.5 and "abc" gives 0. A
    // Date gives its seconds since 1970, and a string list gives 0.
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float> ||
                          std::is_same_v<T, double>)
                return static_cast<double>(x);
            else if constexpr (std::is_same_v<T, std::string>)
                return std::strtod(x.c_str(), nullptr);
            else if constexpr (std::is_same_v<T, Date>)
                return x.secondsSince1970;
            else
                return 0.0;
        },
        v);
}

} // namespace

Settings& Settings::instance() {
    return *installed();
}

void Settings::setInstance(std::shared_ptr<Settings> settings) {
    installed() = settings ? std::move(settings) : std::make_shared<MemorySettings>();
}

bool Settings::getBool(const std::string& key) const {
    auto v = value(key);
    if (!v) return false;
    // Only these exact spellings are true, so "yes", "True" or "false" all read as false.
    if (auto s = std::get_if<std::string>(&*v)) return *s == "true" || *s == "1" || *s == "YES";
    // Any other type is true when nonzero: int 2 is true and double 0.0 is false.
    return numberOf(*v) != 0.0;
}

int Settings::getInt(const std::string& key) const {
    auto v = value(key);
    if (!v) return 0;
    const double d = numberOf(*v);
    // Text such as "inf" or "nan" parses to a non-finite number, which reads as 0.
    if (!std::isfinite(d)) return 0;
    // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(std::trunc(d));
}

float Settings::getFloat(const std::string& key) const {
    auto v = value(key);
    return v ? static_cast<float>(numberOf(*v)) : 0.0f;
}

double Settings::getDouble(const std::string& key) const {
    auto v = value(key);
    if (!v) return 0.0;
    // A float stays the float it was: widen it exactly rather than through its text.
    return numberOf(*v);
}

std::string Settings::getString(const std::string& key) const {
    auto v = value(key);
    if (!v) return {};
    if (auto s = std::get_if<std::string>(&*v)) return *s;
    // Bools become "1" or "0", which getBool reads back as the same value.
    if (auto b = std::get_if<bool>(&*v)) return *b ? "1" : "0";
    if (auto i = std::get_if<int>(&*v)) return std::to_string(*i);
    if (std::holds_alternative<float>(*v) || std::holds_alternative<double>(*v)) {
        char buf[64];
        // With no precision given, to_chars writes the shortest text that reads back as the same
        // double. A float is widened first, so 0.1f prints as 0.10000000149011612.
        auto r = std::to_chars(buf, buf + sizeof buf, numberOf(*v));
        return std::string(buf, r.ptr);
    }
    // Lists and dates have no text form here.
    return {};
}

std::vector<std::string> Settings::getStringList(const std::string& key) const {
    auto v = value(key);
    if (!v) return {};
    if (auto l = std::get_if<std::vector<std::string>>(&*v)) return *l;
    // Qt writes a list of one element as plain text.
    if (auto s = std::get_if<std::string>(&*v)) return {*s};
    return {};
}

std::optional<Date> Settings::getDate(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    // Only a stored Date counts; numbers are not turned into dates.
    if (auto d = std::get_if<Date>(&*v)) return *d;
    return std::nullopt;
}

} // namespace vantrel
