// Small numeric helpers and constants shared across the core: one copy of
// each, so that a limit or a conversion rule changes in one place.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "xafs/vector.h"

namespace xafs {

inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
inline constexpr double kSqrtPi = 1.7724538509055159;

// Largest supported FFT length (2^24 samples, 128 MiB of signal).
inline constexpr std::size_t kMaxNfft = std::size_t{1} << 24;

// splev-style extrapolation mode 3: points beyond the knots take the end values.
inline constexpr int kClampToKnotRange = 3;

inline std::span<const double> as_span(const Vector& v) {
    return {v.data(), static_cast<std::size_t>(v.size())};
}

// x truncated toward zero into T, saturating at T's limits; NaN gives 0.
template <std::integral T>
T saturate_cast(double x) {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (std::isnan(x)) return 0;
    if (x <= lo) return std::numeric_limits<T>::min();
    if (x >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(x);
}

// x^n by repeated squaring; x^0 = 1 for every x, including 0. Exact for the
// small exponents used in practice and far cheaper than pow on a data loop.
inline double integer_power(double x, std::int64_t n) {
    const bool invert = n < 0;
    std::uint64_t e = invert ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    double result = 1.0;
    for (double base = x; e > 0; e >>= 1, base *= base)
        if (e & 1) result *= base;
    return invert ? 1.0 / result : result;
}

}  // namespace xafs
