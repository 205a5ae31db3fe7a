#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Bytes of unknown encoding as UTF-8 text: a byte order mark (UTF-8, UTF-16 LE/BE, UTF-32 LE/BE)
// decides; otherwise bytes that are valid UTF-8 are taken as they stand (without a copy: the text is
// a view into them, so they must outlive this object), else ICU's charset detector chooses.
class DecodedText {
public:
    static DecodedText decode(std::string_view bytes);
    static bool isValidUtf8(std::string_view bytes);

    std::string_view text() const { return m_converted ? std::string_view(m_storage) : m_view; }
    const std::string& charset() const { return m_charset; }

private:
    std::string_view m_view;
    std::string m_storage;
    bool m_converted = false;
    std::string m_charset;
};

} // namespace vantrel
