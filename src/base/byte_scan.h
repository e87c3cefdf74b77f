// Eight bytes per step: finding the first byte of a small set in a long
// text without a branch per byte (the document writer's escapes, the Larix
// pre-pass over symbol lines).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace base::byte_scan {

inline constexpr std::size_t kWord = 8;
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, kWord);
    return word;
}

// Masks with the high bit of each matching byte set. The first matching
// byte is always exact; bytes after it may be flagged falsely (a borrow
// carries into them), so only `first` of a mask is meaningful.
inline std::uint64_t equal_to(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
}
// Bytes below `bound`, for a bound of at most 0x80.
inline std::uint64_t less_than(std::uint64_t word, unsigned char bound) {
    return (word - kOnes * bound) & ~word & kHighs;
}

// Offset of the first flagged byte in text order of a nonzero mask.
inline std::size_t first(std::uint64_t mask) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(mask)) / kWord;
    } else {
        return static_cast<std::size_t>(std::countl_zero(mask)) / kWord;
    }
}

}  // namespace base::byte_scan
