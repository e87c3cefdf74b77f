// fmt's Dragonbox, used from this file only (compiled in, header-only, with
// the full table of powers: 10 KB that spare each call the table's
// reconstruction).
#define FMT_HEADER_ONLY
#define FMT_USE_FULL_CACHE_DRAGONBOX 1
#include "base/shortest_decimal.h"

#include <fmt/format.h>

namespace base {

namespace {

template <class Float>
ShortestDecimal from(Float value) {
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    ShortestDecimal out{decimal.significand, decimal.exponent, value < 0};
    while (out.digits % 10 == 0) {  // the algorithm may leave some (never for a nonzero value all)
        out.digits /= 10;
        ++out.exponent;
    }
    return out;
}

}  // namespace

ShortestDecimal shortest_decimal(double value) { return from(value); }
ShortestDecimal shortest_decimal(float value) { return from(value); }

}  // namespace base
