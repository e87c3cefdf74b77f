// The Shift_JIS double-byte table, split around the user-defined rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace measurement::entry {

// Pointers run over 60 lead bytes (81-9F, E0-FC) of 188 trail bytes each.
inline constexpr std::size_t kShiftJisPointers = 60 * 188;
// Pointers [kShiftJisUserStart, kShiftJisUserEnd) map to U+E000 onwards.
inline constexpr std::size_t kShiftJisUserStart = 8836;
inline constexpr std::size_t kShiftJisUserEnd = 10716;

extern const std::uint16_t kShiftJisLow[kShiftJisUserStart];
extern const std::uint16_t kShiftJisHigh[kShiftJisPointers - kShiftJisUserEnd];

}  // namespace measurement::entry
