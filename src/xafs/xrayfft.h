// Forward (k to R) and inverse (R to q) XAFS Fourier transforms.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <vector>

#include "xafs/errors.h"
#include "xafs/fft_grid.h"
#include "xafs/result.h"
#include "xafs/vector.h"
#include "xafs/xafsutils.h"

namespace xafs {

// The nfft/2 + 1 complex bins (frequencies 0..nfft/2) of a real signal of
// length nfft, kept with nfft.
struct HalfSpectrum {
    std::vector<std::complex<double>> bins;
    std::size_t nfft = 0;
};

// Forward transform settings and the results of its last run.
struct XrayFFTF {
    FFTGrid grid = FFTGrid::Input;
    std::optional<double> rmax_out = 10.0;
    std::optional<double> dk = 1.0;
    std::optional<double> dk2;
    std::optional<double> kmin = 2.0;
    std::optional<double> kmax = 15.0;
    std::optional<double> kweight = 2.0;
    std::optional<std::size_t> nfft = 2048;
    std::optional<double> kstep;
    std::optional<FTWindow> window = FTWindow::KaiserBessel;

    // Transforms chi(k) to R space; resolved settings and results are written
    // into this record.
    Result<void, FFTError> xftf(const Vector& k, const Vector& chi);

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

// Inverse transform settings and the results of its last run.
struct XrayFFTR {
    std::optional<double> qmax_out = 10.0;
    std::optional<double> dr = 1.0;
    std::optional<double> dr2;
    std::optional<double> rmin = 0.0;
    std::optional<double> rmax = 20.0;
    std::optional<double> rweight = 0.0;
    std::optional<std::size_t> nfft = 2048;
    std::optional<double> kstep;
    std::optional<FTWindow> window = FTWindow::KaiserBessel;

    // Transforms the forward half spectrum back to q space, in place.
    Result<void, FFTError> xftr(const Vector& r, const HalfSpectrum& chir);

    OptVector q;
    OptVector chiq;  // the back-transformed real signal; its first len(q) values are chi(q)

    void clear_results() {
        q.reset();
        chiq.reset();
    }
};

}  // namespace xafs
