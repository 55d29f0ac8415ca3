/*
 * Hashes the bytes with OpenSSL's one-shot EVP_Digest and writes the 32-byte sum as hex, with byte
 * 0xA3 becoming "a3".
 */
#include "app/package_sha256.h"

#include <openssl/evp.h>

#include <array>

std::optional<std::string> PackageSha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> sum{};
    unsigned int size = 0;
    // Refuse unless OpenSSL succeeded and wrote exactly 32 bytes.
    if (EVP_Digest(bytes.data(), bytes.size(), sum.data(), &size, EVP_sha256(), nullptr) != 1 || size != sum.size())
        return std::nullopt;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : sum) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}
