// Input check and core of the inverse (R to q) transform.
#pragma once

#include <complex>
#include <cstddef>
#include <span>

#include "xafs/errors.h"
#include "xafs/result.h"
#include "xafs/vector.h"
#include "xafs/xrayfft.h"

namespace xafs::inverse_fft {

// Checks the forward R axis and the caller's settings, in a fixed order,
// before anything is changed: r must be a finite, uniform grid from zero, and
// the settings in range and consistent with the spacing of r.
Result<void, FFTError> validate(std::span<const double> r, const XrayFFTR& settings);

// Real signal of nfft samples from the positive-frequency bins c (c[0] the
// zero-frequency bin, of which only the real part is used; bins beyond
// nfft/2 dropped, missing ones taken as zero), with the Hermitian
// negative-frequency half implied, scaled by √π/(kstep·nfft).
// Requires 1 ≤ nfft ≤ kMaxNfft (otherwise an empty vector).
// Throws std::bad_alloc only when memory for a new transform length runs out.
Vector inverse(std::span<const std::complex<double>> c, std::size_t nfft, double kstep);

}  // namespace xafs::inverse_fft
