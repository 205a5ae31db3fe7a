#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vantrel {

// The MD5 digest (RFC 1321), for check values that servers expect; not for anything secret.
class Md5 {
public:
    using Digest = std::array<unsigned char, 16>;
    static Digest digest(std::string_view bytes);
    // 32 upper-case hexadecimal digits, first digest byte first.
    static std::string upperHex(std::string_view bytes);
};

} // namespace vantrel
