// Modified Bessel function of the first kind, order zero.
#pragma once

#include <span>

namespace xafs {

// I0(v) for any float64 v, by the classic two-range Chebyshev expansions of
// exp(-|v|)·I0(v): one in |v|/2 − 2 on [0, 8], one in 32/|v| − 2 beyond.
// Even in v; I0(0) = 1; overflows to inf for |v| beyond about 713.
double bessel_i0(double v);

// out[i] = bessel_i0(v[i]) for i < v.size(), bit for bit, several values at
// a time (the series recurrences of neighbouring values run interleaved).
// out must hold v.size() values; it may be the same storage as v.
void bessel_i0(std::span<const double> v, std::span<double> out);

}  // namespace xafs
