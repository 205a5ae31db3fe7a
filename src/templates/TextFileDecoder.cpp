/*
 * Turns the raw bytes of a text file into UTF-8. readFile loads the whole file in binary mode and
 * hands the bytes to decode. decode tries, in order, a byte order mark, then bytes that are
 * already valid UTF-8, then ICU's charset detector, and falls back to ISO-8859-1 when detection
 * yields nothing.
 */
#include "templates/TextFileDecoder.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vantrel {

namespace {

std::string convert(std::string_view bytes, const char* charset) {
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), charset);
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<std::string> TextFileDecoder::readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() marks a real read error; reaching the end of the file only sets eof and fail, which
    // are expected here.
    if (in.bad()) return std::nullopt;
    return decode(bytes);
}

bool TextFileDecoder::isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT advances i past one sequence and sets c negative when the sequence is
        // ill-formed; an empty input never enters the loop and counts as valid.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string TextFileDecoder::decode(std::string_view bytes) {
    using namespace std::string_view_literals;
    // The UTF-8 mark is only stripped: the rest is returned without being checked.
    if (startsWith(bytes, "\xEF\xBB\xBF"sv)) return std::string(bytes.substr(3));
    // The UTF-32 marks come before the UTF-16 ones because FF FE is also the first half of FF FE
    // 00 00; in the other order a UTF-32LE file would be read as UTF-16LE.
    if (startsWith(bytes, "\xFF\xFE\0\0"sv)) return convert(bytes.substr(4), "UTF-32LE");
    if (startsWith(bytes, "\0\0\xFE\xFF"sv)) return convert(bytes.substr(4), "UTF-32BE");
    if (startsWith(bytes, "\xFF\xFE"sv)) return convert(bytes.substr(2), "UTF-16LE");
    if (startsWith(bytes, "\xFE\xFF"sv)) return convert(bytes.substr(2), "UTF-16BE");
    if (isValidUtf8(bytes)) return std::string(bytes);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
    const char* charset = nullptr;
    if (U_SUCCESS(status)) {
        ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
        if (U_SUCCESS(status) && match) charset = ucsdet_getName(match, &status);
    }
    // ISO-8859-1 maps every byte to one code point, so this last resort always yields text.
    return convert(bytes, U_SUCCESS(status) && charset ? charset : "ISO-8859-1");
}

} // namespace vantrel
