// The shortest decimal form of a float: the fewest significant digits that
// read back to the same value, of these the closest to it (ties to even).
#pragma once

#include <cstdint>

namespace base {

// value = (negative ? -1 : 1) × digits × 10^exponent, with `digits` free of
// trailing zeros.
struct ShortestDecimal {
    std::uint64_t digits = 0;
    int exponent = 0;
    bool negative = false;
};

// For finite values other than zero.
ShortestDecimal shortest_decimal(double value);
ShortestDecimal shortest_decimal(float value);

}  // namespace base
