// Types and rules shared by the forward and inverse transforms: the half
// spectrum that passes between them and the checks and weights both apply
// to their settings.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "xafs/numeric.h"

namespace xafs {

// The nfft/2 + 1 complex bins (frequencies 0..nfft/2) of a real signal of
// length nfft, kept with nfft.
struct HalfSpectrum {
    std::vector<std::complex<double>> bins;
    std::size_t nfft = 0;
};

namespace transform {

inline constexpr const char* kRangeReason = "must be finite and nonnegative (kstep must be positive)";

// A set value that is not a finite positive number.
inline bool bad_positive(const std::optional<double>& v) {
    return v && !(std::isfinite(*v) && *v > 0.0);
}
// A set value that is not a finite nonnegative number (−0 passes).
inline bool bad_nonnegative(const std::optional<double>& v) {
    return v && !(std::isfinite(*v) && *v >= 0.0);
}

// ⌊max(w, 0)⌋, NaN taken as 0: the integral weight exponent.
inline double integral_weight(double w) { return std::isnan(w) ? 0.0 : std::floor(std::max(w, 0.0)); }

// x^e for an integral e ≥ 0 (0^0 = 1); pow beyond the exponents squaring serves.
inline double integral_power(double x, double e) {
    if (e > 1024.0) return std::pow(x, e);
    return integer_power(x, static_cast<std::int64_t>(e));
}

// ⌊v⌋ as an unsigned size: negative and NaN give 0, too large saturates.
inline std::size_t floor_to_size(double v) { return saturate_cast<std::size_t>(std::floor(v)); }

}  // namespace transform

}  // namespace xafs
