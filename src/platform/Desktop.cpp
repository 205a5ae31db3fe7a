/*
 * Keeps the process-wide Desktop, an XdgDesktop until setInstance swaps it, and checks whether a
 * string is an openable web address.
 */
#include "Desktop.h"

#include "XdgDesktop.h"

#include <algorithm>
#include <cctype>

namespace vantrel {

namespace {
std::shared_ptr<Desktop>& installed() {
    static std::shared_ptr<Desktop> desktop = std::make_shared<XdgDesktop>();
    return desktop;
}

// Compares case-insensitively against a prefix that must already be lower case; a text shorter
// than the prefix fails.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}
} // namespace

Desktop& Desktop::instance() {
    return *installed();
}

void Desktop::setInstance(std::shared_ptr<Desktop> desktop) {
    installed() = desktop ? std::move(desktop) : std::make_shared<XdgDesktop>();
}

bool Desktop::isWebAddress(const std::string& url) {
    size_t rest;
    if (startsWithNoCase(url, "http://"))
        rest = 7;
    else if (startsWithNoCase(url, "https://"))
        rest = 8;
    else
        return false;
    // Bytes up to and including space, and DEL, count as blanks or control characters; bytes above
    // 0x7F pass.
    const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
    // A host must follow the scheme: "http:///x" or "http://" alone name nothing to open.
    return clean && rest < url.size() && url[rest] != '/' && url[rest] != '?' && url[rest] != '#';
}

} // namespace vantrel
