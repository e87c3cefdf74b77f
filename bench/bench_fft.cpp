// Speed of the bare scaled transform (the background objective's inner call)
// and of a complete forward transform of a typical chi(k).
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "xafs/forward_fft.h"
#include "xafs/numeric.h"
#include "xafs/window.h"


using namespace xafs;

namespace {

// Best of several rounds of the mean time per call, in microseconds.
double microseconds_per_call(const std::function<void()>& call, int calls_per_round) {
    // Warm-up is a tenth of a round plus one, so 20000 calls per round give 2001 untimed calls and
    // even a round under ten calls gets one.
    for (int i = 0; i < calls_per_round / 10 + 1; ++i) call();  // warm plans and caches
    double best = 1e300;
    // The least of seven round means is kept rather than a median, taking the round that other
    // load on the machine disturbed least.
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls_per_round; ++i) call();
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / calls_per_round);
    }
    return best;
}

// The divisor max(k, 1) keeps k = 0 finite: there sin(0) = 0 and the divisor is 1, so chi is 0.
Vector chi_of_k(const Vector& k) {
    Vector chi(k.size());
    for (Eigen::Index i = 0; i < k.size(); ++i)
        chi[i] = std::sin(2.0 * 2.5 * k[i]) * std::exp(-0.01 * k[i] * k[i]) / std::max(k[i], 1.0);
    return chi;
}

// FFTW's own out-of-place real transform of the same length, for reference.
double raw_fftw_microseconds(int n, unsigned flags) {
    double* in = fftw_alloc_real(static_cast<std::size_t>(n));
    // A real-to-complex transform of n inputs yields n/2 + 1 complex outputs, 1025 for 2048.
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, flags);
    // Planning with FFTW_MEASURE overwrites the arrays, so the input is filled only after the plan
    // exists; writing 400 samples needs n of at least 400.
    std::fill_n(in, n, 0.0);
    for (int i = 0; i < 400; ++i) in[i] = std::sin(0.1 * i);
    const double t = microseconds_per_call([&] { fftw_execute(plan); }, 20000);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return t;
}

}  // namespace

int main() {
    // 300 points 0.05 apart, so k runs from 0 to 14.95.
    const Vector k = [] {
        Vector v(300);
        for (Eigen::Index i = 0; i < v.size(); ++i) v[i] = 0.05 * static_cast<double>(i);
        return v;
    }();
    const Vector chi = chi_of_k(k);

    // The background objective transforms about 300–400 weighted samples
    // zero-padded to 2048, into a spectrum it keeps between calls.
    HalfSpectrum reused;
    const Vector samples = chi.cwiseProduct(k);
    // Writing into `reused` keeps its storage between calls; the next case returns a new
    // HalfSpectrum each call, so the gap between the two is the cost of a fresh output.
    const double fast_reused = microseconds_per_call(
        [&] { xftf_fast(as_span(samples), 2048, 0.05, reused); }, 20000);
    const double fast_fresh = microseconds_per_call(
        [&] { HalfSpectrum s = xftf_fast(samples, 2048, 0.05); (void)s; }, 20000);
    // 2048 samples fill the whole length with no zero padding, against the 300 padded samples
    // above.
    const Vector full = Vector::LinSpaced(2048, 0.0, 1.0).array().sin();
    const double fast_full = microseconds_per_call(
        [&] { xftf_fast(as_span(full), 2048, 0.05, reused); }, 20000);

    XrayFFTF defaults;  // Kaiser-Bessel window, kweight 2, nfft 2048
    const double forward = microseconds_per_call(
        [&] {
            // Each call copies the settings so every transform starts from the same object,
            // whatever xftf leaves in it.
            XrayFFTF f = defaults;
            // Aborting keeps a transform that fails early from showing as a fast one.
            if (!f.xftf(k, chi)) std::abort();
        },
        5000);
    XrayFFTF hanning;
    hanning.window = FTWindow::Hanning;
    const double forward_hanning = microseconds_per_call(
        [&] {
            XrayFFTF f = hanning;
            if (!f.xftf(k, chi)) std::abort();
        },
        5000);

    std::printf("xftf_fast nfft=2048, 300 samples, reused output : %7.3f us/call (target < 3)\n",
                fast_reused);
    std::printf("xftf_fast nfft=2048, 300 samples, new output    : %7.3f us/call\n", fast_fresh);
    std::printf("xftf_fast nfft=2048, 2048 samples, reused output: %7.3f us/call\n", fast_full);
    std::printf("xftf 300-point chi(k), defaults (Kaiser-Bessel) : %7.3f us/call (target < 10)\n",
                forward);
    std::printf("xftf 300-point chi(k), Hanning window           : %7.3f us/call\n", forward_hanning);
    std::printf("reference: FFTW r2c 2048 ESTIMATE plan          : %7.3f us/call\n",
                raw_fftw_microseconds(2048, FFTW_ESTIMATE));
    // Plans are made outside the timed calls, so only execution is compared; MEASURE spends longer
    // planning to choose among algorithms.
    std::printf("reference: FFTW r2c 2048 MEASURE plan           : %7.3f us/call\n",
                raw_fftw_microseconds(2048, FFTW_MEASURE));
    return 0;
}
