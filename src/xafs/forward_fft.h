// The forward (k to R) XAFS Fourier transform: its settings record and the
// bare scaled real FFT it is built on.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "xafs/errors.h"
#include "xafs/fft_grid.h"
#include "xafs/result.h"
#include "xafs/transform_types.h"
#include "xafs/vector.h"
#include "xafs/window.h"

namespace xafs {

// The weighted samples g = x^kweight · data and the window W sampled on the
// same points, both of length I (see XrayFFTF::prepare).
struct PreparedSignal {
    Vector weighted;
    Vector window;
};

// The defaults of a forward transform record: its member initialisers and
// the resolution of unset settings read them. dk2 and kstep have none (they
// follow dk and the k grid); fallback_kstep serves where there is no grid.
struct XrayFFTFDefaults {
    FFTGrid grid = FFTGrid::Input;
    double rmax_out = 10.0;
    double dk = 1.0;
    double kmin = 2.0;
    double kmax = 15.0;
    double kweight = 2.0;
    std::size_t nfft = 2048;
    FTWindow window = FTWindow::KaiserBessel;
    double fallback_kstep = 0.05;
};
inline constexpr XrayFFTFDefaults kXrayFFTFDefaults{};

// Forward transform settings and the results of its last run.
struct XrayFFTF {
    FFTGrid grid = kXrayFFTFDefaults.grid;
    std::optional<double> rmax_out = kXrayFFTFDefaults.rmax_out;
    std::optional<double> dk = kXrayFFTFDefaults.dk;
    std::optional<double> dk2;
    std::optional<double> kmin = kXrayFFTFDefaults.kmin;
    std::optional<double> kmax = kXrayFFTFDefaults.kmax;
    std::optional<double> kweight = kXrayFFTFDefaults.kweight;
    std::optional<std::size_t> nfft = kXrayFFTFDefaults.nfft;
    std::optional<double> kstep;
    std::optional<FTWindow> window = kXrayFFTFDefaults.window;

    // Transforms chi(k) to R space; resolved settings and results are written
    // into this record. Resolved values then count as set: a caller that wants
    // them inferred again from another grid runs a copy of its own settings.
    Result<void, FFTError> xftf(const Vector& k, const Vector& chi);

    // Resolves every unset setting (except window and grid) from k.
    void fill_parameter(const Vector& k);
    // The k-weighted samples and the window on the grid of this record's
    // `grid`; the record must be resolved (fill_parameter).
    Result<PreparedSignal, FFTError> prepare(const Vector& k, const Vector& chi) const;
    // Real / imaginary parts of the displayed bins; absent before a run.
    OptVector get_chir_real() const;
    OptVector get_chir_imag() const;

    OptVector r;
    std::optional<HalfSpectrum> chir;
    OptVector chir_mag;
    OptVector kwin;

    void clear_results() {
        r.reset();
        chir.reset();
        chir_mag.reset();
        kwin.reset();
    }
};

// Bare scaled forward transform: data zero-padded (or truncated) to nfft
// samples, X[m] = kstep/√π · Σ_j data[j]·e^{−2πi·jm/nfft} for m = 0..nfft/2.
// Plans and scratch are per thread; safe to call from several threads at once.
// Requires 1 ≤ nfft ≤ kMaxNfft: any other nfft yields an empty spectrum with
// nfft 0 and allocates nothing. Throws std::bad_alloc only when memory for a
// new transform length runs out.
HalfSpectrum xftf_fast(const Vector& data, std::size_t nfft, double kstep);
// The same, writing into a caller-owned spectrum: once `out` has held a
// spectrum of this length, a repeated call allocates nothing.
void xftf_fast(std::span<const double> data, std::size_t nfft, double kstep, HalfSpectrum& out);

namespace FFTUtils {
// The first min(n, number of bins) bins, interleaved: re0, im0, re1, im1, …
Vector realimg(const HalfSpectrum& spectrum, std::size_t n);
// The same into out[0 .. 2·m); out must hold at least 2·m values.
// Returns m, the number of bins written.
std::size_t realimg(const HalfSpectrum& spectrum, std::size_t n, std::span<double> out);
}  // namespace FFTUtils

// n evenly spaced values from 0 to stop: i·(stop/(n − 1)); [0] when n ≤ 1.
Vector linspace(std::size_t n, double stop);

}  // namespace xafs
