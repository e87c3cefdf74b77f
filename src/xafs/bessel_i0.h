// Modified Bessel function of the first kind, order zero.
#pragma once

namespace xafs {

// I0(v) for any float64 v, by the classic two-range Chebyshev expansions of
// exp(-|v|)·I0(v): one in |v|/2 − 2 on [0, 8], one in 32/|v| − 2 beyond.
// Even in v; I0(0) = 1; overflows to inf for |v| beyond about 713.
double bessel_i0(double v);

}  // namespace xafs
