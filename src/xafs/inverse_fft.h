// The inverse (R to q) XAFS Fourier transform: its settings record, input
// check and core.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <span>

#include "xafs/errors.h"
#include "xafs/result.h"
#include "xafs/transform_types.h"
#include "xafs/vector.h"
#include "xafs/window.h"

namespace xafs {

// The defaults of an inverse transform record, as for the forward one. dr2
// and kstep have none (they follow dr and the R grid).
struct XrayFFTRDefaults {
    double qmax_out = 10.0;
    double dr = 1.0;
    double rmin = 0.0;
    double rmax = 20.0;
    double rweight = 0.0;
    std::size_t nfft = 2048;
    FTWindow window = FTWindow::KaiserBessel;
    double fallback_kstep = 0.05;
};
inline constexpr XrayFFTRDefaults kXrayFFTRDefaults{};

// Inverse transform settings and the results of its last run.
struct XrayFFTR {
    std::optional<double> qmax_out = kXrayFFTRDefaults.qmax_out;
    std::optional<double> dr = kXrayFFTRDefaults.dr;
    std::optional<double> dr2;
    std::optional<double> rmin = kXrayFFTRDefaults.rmin;
    std::optional<double> rmax = kXrayFFTRDefaults.rmax;
    std::optional<double> rweight = kXrayFFTRDefaults.rweight;
    std::optional<std::size_t> nfft = kXrayFFTRDefaults.nfft;
    std::optional<double> kstep;
    std::optional<FTWindow> window = kXrayFFTRDefaults.window;

    // Transforms the forward half spectrum back to q space, in place; as for
    // the forward record, resolved values then count as set.
    Result<void, FFTError> xftr(const Vector& r, const HalfSpectrum& chir);

    // Resolves every unset setting (except dr2 and window) from the R axis.
    void fill_parameter(const Vector& r);
    // chi(q): the first len(q) values of the back-transformed signal.
    OptVector get_chiq() const;

    OptVector q;
    OptVector chiq;  // the back-transformed real signal; its first len(q) values are chi(q)

    void clear_results() {
        q.reset();
        chiq.reset();
    }
};

namespace inverse_fft {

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

}  // namespace inverse_fft

}  // namespace xafs
