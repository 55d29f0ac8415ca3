#pragma once
// A 32-bit value as it is written wherever it is shown: a status code, a checksum.
#include <cstdint>
#include <string>

// "0x80000015": "0x" and eight upper-case hex digits.
inline std::string Hex32Text(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
}
