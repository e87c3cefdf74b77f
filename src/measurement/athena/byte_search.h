// Finding the next of two bytes eight bytes at a time: quoted strings and
// the text between them are scanned this way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace measurement::athena {

// The first position in [p, end) holding `a` or `b`, or `end`.
inline const char* find_either(const char* p, const char* end, char a, char b) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHighs = 0x8080808080808080ull;
        const std::uint64_t wa = kOnes * static_cast<unsigned char>(a);
        const std::uint64_t wb = kOnes * static_cast<unsigned char>(b);
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t xa = word ^ wa;
            const std::uint64_t xb = word ^ wb;
            // A zero byte of xa or xb is a match; the lowest flagged byte is
            // always a true match (false flags only sit above a true one).
            const std::uint64_t found = (((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb)) & kHighs;
            if (found != 0) return p + (std::countr_zero(found) >> 3);
            p += 8;
        }
    }
    while (p < end && *p != a && *p != b) ++p;
    return p;
}

}  // namespace measurement::athena
