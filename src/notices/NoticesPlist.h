#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// One notice: its text fields by key ("Title", "Message", "ActionURL", "ActionButton", "MinVersion",
// "MaxVersion").
using NoticeDetails = std::map<std::string, std::string>;
// Notices by identifier.
using NoticeMap = std::map<std::string, NoticeDetails>;

// Reads the notices file, an XML or binary property list. Gives none when the bytes are no property
// list, when its top is no dictionary, or when it nests deeper than a notices file ever does (the
// property-list library recurses once per level). A notice that is no dictionary, that lacks a text
// "Title" or "Message", or that holds anything but text under one of the six keys is left out: it
// could not be shown as written.
class NoticesPlist {
public:
    static constexpr int kMaxDepth = 16;
    static std::optional<NoticeMap> read(std::string_view bytes, std::string* error = nullptr);
    // Whether the property list in `bytes` nests at most maxDepth containers (and, binary, has no
    // cycles). Malformed input counts as too deep.
    static bool depthWithin(std::string_view bytes, int maxDepth);
};

} // namespace vantrel
