/*
 * Computes MD5 digests through OpenSSL's one-shot EVP call and writes them as upper-case
 * hexadecimal text.
 */
#include "Md5.h"

#include <openssl/evp.h>

namespace vantrel {

Md5::Digest Md5::digest(std::string_view bytes) {
    Digest out{};
    unsigned int length = 0;
    // EVP_Digest is the one-shot form that OpenSSL 3 keeps undeprecated.
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_md5(), nullptr);
    return out;
}

std::string Md5::upperHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : digest(bytes)) {
        // The high nibble goes first, so the byte 0x3A becomes "3A" and 16 bytes give 32
        // characters.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

} // namespace vantrel
