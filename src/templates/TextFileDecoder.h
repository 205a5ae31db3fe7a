#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Reads a text file of unknown encoding as UTF-8: a byte order mark decides, else valid UTF-8 is
// taken as it is, else ICU's charset detector guesses (legacy templates are often Latin-1).
class TextFileDecoder {
public:
    static std::optional<std::string> readFile(const std::filesystem::path& path);
    static std::string decode(std::string_view bytes);
    static bool isValidUtf8(std::string_view bytes);
};

} // namespace vantrel
