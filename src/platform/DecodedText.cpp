#include "DecodedText.h"

#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utf8.h>

namespace vantrel {

namespace {

// Converts in chunks straight to UTF-8, so a large file is never held as UTF-16 as well.
// Malformed input becomes the replacement character.
std::string convertToUtf8(std::string_view bytes, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> from(ucnv_open(charset, &status), &ucnv_close);
    std::unique_ptr<UConverter, decltype(&ucnv_close)> to(ucnv_open("UTF-8", &status), &ucnv_close);
    if (U_FAILURE(status)) return std::string();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    UChar pivot[4096];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    const char* source = bytes.data();
    const char* sourceLimit = bytes.data() + bytes.size();
    char buffer[16384];
    bool reset = true;
    for (;;) {
        char* target = buffer;
        status = U_ZERO_ERROR;
        ucnv_convertEx(to.get(), from.get(), &target, buffer + sizeof buffer, &source, sourceLimit, pivot,
                       &pivotSource, &pivotTarget, pivot + 4096, reset, true, &status);
        reset = false;
        out.append(buffer, static_cast<std::size_t>(target - buffer));
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        break;
    }
    return out;
}

bool isWesternLatin(std::string_view name) {
    return name == "windows-1252" || name == "ISO-8859-1";
}

// ICU's best guess, except that short texts from Western spreadsheets (a few accented letters) often
// score a neighbouring Latin set a little higher; Windows-1252 wins whenever it is a close second,
// and stands in for ISO-8859-1, whose extra control characters never occur in text.
std::string detectLegacyCharset(std::string_view sample) {
    constexpr int kCloseSecond = 20;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
    if (U_FAILURE(status)) return "windows-1252";
    ucsdet_setText(detector.get(), sample.data(), static_cast<int32_t>(sample.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status) || count == 0) return "windows-1252";
    std::string best;
    int bestConfidence = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        const int confidence = ucsdet_getConfidence(matches[i], &status);
        if (U_FAILURE(status) || !name) return "windows-1252";
        // Invalid bytes are not UTF-8, whatever the detector thinks.
        if (std::string_view(name) == "UTF-8") continue;
        if (best.empty()) {
            best = name;
            bestConfidence = confidence;
        } else if (isWesternLatin(name) && confidence + kCloseSecond >= bestConfidence &&
                   (best.starts_with("windows-125") || best.starts_with("ISO-8859-"))) {
            return "windows-1252";
        }
    }
    if (best.empty() || isWesternLatin(best)) return "windows-1252";
    return best;
}

} // namespace

bool DecodedText::isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Plain ASCII goes eight bytes at a time.
        if (n - i >= 8) {
            uint64_t word;
            __builtin_memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        // One multi-byte character, checked by ICU on a window that cannot overflow int32.
        const int32_t length = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
        int32_t j = 0;
        UChar32 c;
        U8_NEXT(s + i, j, length, c);
        if (c < 0) return false;
        i += static_cast<std::size_t>(j);
    }
    return true;
}

DecodedText DecodedText::decode(std::string_view bytes) {
    using namespace std::string_view_literals;
    DecodedText d;
    auto convertFrom = [&](std::size_t bom, const char* charset) {
        d.m_storage = convertToUtf8(bytes.substr(bom), charset);
        d.m_converted = true;
        d.m_charset = charset;
        return d;
    };
    if (bytes.starts_with("\xEF\xBB\xBF"sv)) {
        d.m_view = bytes.substr(3);
        d.m_charset = "UTF-8";
        // A mark does not make the rest valid: repair it rather than pass broken text on.
        if (!isValidUtf8(d.m_view)) return convertFrom(3, "UTF-8");
        return d;
    }
    if (bytes.starts_with("\xFF\xFE\0\0"sv)) return convertFrom(4, "UTF-32LE");
    if (bytes.starts_with("\0\0\xFE\xFF"sv)) return convertFrom(4, "UTF-32BE");
    if (bytes.starts_with("\xFF\xFE"sv)) return convertFrom(2, "UTF-16LE");
    if (bytes.starts_with("\xFE\xFF"sv)) return convertFrom(2, "UTF-16BE");
    if (isValidUtf8(bytes)) {
        d.m_view = bytes;
        d.m_charset = "UTF-8";
        return d;
    }
    // The detector looks at the first few kilobytes only.
    const std::string_view sample = bytes.substr(0, 65536);
    d.m_charset = detectLegacyCharset(sample);
    const std::string chosen = d.m_charset;
    return convertFrom(0, chosen.c_str());
}

} // namespace vantrel
