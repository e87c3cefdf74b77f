// The bare scaled transform and the forward (k to R) transform.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "xafs/fft_plan_cache.h"
#include "xafs/forward_fft.h"
#include "xafs/interpolate.h"
#include "xafs/numeric.h"
#include "xafs/window.h"

using namespace xafs;

namespace {

// π as a double, used by the Parseval check and the expected r spacing.
constexpr double kPi = std::numbers::pi;

// Fills n samples uniformly from [-1, 1) with a seeded Mersenne Twister, so every parameterised
// case sees the same data on every run and a failure can be replayed.
Vector random_vector(Eigen::Index n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vector v(n);
    for (Eigen::Index i = 0; i < n; ++i) v[i] = u(gen);
    return v;
}

// kstep/√π · Σ_{j<min(n, len)} data[j]·e^{−2πi·jm/n}, m = 0..n/2, summed directly.
std::vector<std::complex<double>> direct_dft(const Vector& data, std::size_t n, double kstep) {
    // The half spectrum holds bins 0..n/2, the same count the transform returns: n = 1 gives 1
    // bin, n = 2 gives 2, n = 2048 gives 1025.
    std::vector<std::complex<double>> out(n / 2 + 1);
    // Samples past index n are ignored and a shorter input acts as if zero-padded to n, matching
    // how the transform under test treats data longer or shorter than nfft.
    const std::size_t used = std::min<std::size_t>(n, static_cast<std::size_t>(data.size()));
    for (std::size_t m = 0; m < out.size(); ++m) {
        // Summing in long double keeps the reference more accurate than the double-precision
        // result it is compared with, so the tolerance measures the transform's error rather than
        // the reference's.
        std::complex<long double> sum = 0;
        for (std::size_t j = 0; j < used; ++j) {
            // Reducing j·m modulo n before scaling keeps the angle inside [0, 2π), so cos and sin
            // never see large arguments; for n = 2048, j = 300, m = 1024 the product 307200
            // reduces to 0.
            const long double phase = -2.0L * std::numbers::pi_v<long double> *
                                      static_cast<long double>((j * m) % n) / static_cast<long double>(n);
            sum += static_cast<long double>(data[static_cast<Eigen::Index>(j)]) *
                   std::complex<long double>(std::cos(phase), std::sin(phase));
        }
        // The kstep/√π factor is applied once to the finished sum, the same scaling xftf_fast is
        // expected to apply to every bin.
        out[m] = std::complex<double>(static_cast<double>(sum.real()), static_cast<double>(sum.imag())) *
                 (kstep / kSqrtPi);
    }
    return out;
}

// k[i] = 0.05·i for i = 0..n−1.
Vector k_grid(Eigen::Index n, double step = 0.05) {
    // The axis always starts at exactly zero; a step of 0.05 and 321 points reach k = 16, and 300
    // points reach 14.95.
    Vector k(n);
    for (Eigen::Index i = 0; i < n; ++i) k[i] = step * static_cast<double>(i);
    return k;
}

// --- xftf_fast -----------------------------------------------------------------

struct LengthCase {
    // Transform length handed to xftf_fast.
    std::size_t nfft;
    // Number of random samples, which may be below, equal to or above nfft.
    Eigen::Index data_length;
};

// Lets gtest print a readable case description in failure messages instead of raw bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << "nfft " << c.nfft << ", " << c.data_length << " samples"; }

class XftfFastLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(XftfFastLengths, EqualsTheDirectDftSum) {
    const auto [nfft, len] = GetParam();
    // The seed mixes both parameters so each case draws different data; nfft 2048 with 400 samples
    // gives seed 2048·31 + 400 = 63888.
    const Vector data = random_vector(len, static_cast<unsigned>(nfft * 31 + static_cast<std::size_t>(len)));
    const HalfSpectrum got = xftf_fast(data, nfft, 0.07);
    ASSERT_EQ(got.nfft, nfft);
    const auto expected = direct_dft(data, nfft, 0.07);
    ASSERT_EQ(got.bins.size(), expected.size());
    // Each bin is bounded by kstep/√π times the sum of |x|, so the tolerance grows with the L1
    // norm of the input; max with 1 keeps it from reaching zero for the empty input.
    const double tol = 1e-13 * std::max(1.0, data.cwiseAbs().sum());
    for (std::size_t m = 0; m < expected.size(); ++m) {
        EXPECT_NEAR(got.bins[m].real(), expected[m].real(), tol) << "bin " << m;
        EXPECT_NEAR(got.bins[m].imag(), expected[m].imag(), tol) << "bin " << m;
    }
}

// Even, odd and prime lengths; data shorter than, equal to and longer than nfft.
INSTANTIATE_TEST_SUITE_P(Lengths, XftfFastLengths,
                         ::testing::Values(LengthCase{1, 3}, LengthCase{2, 2}, LengthCase{2, 5},
                                           LengthCase{3, 2}, LengthCase{5, 5}, LengthCase{7, 4},
                                           LengthCase{8, 3}, LengthCase{16, 40}, LengthCase{17, 17},
                                           LengthCase{97, 60}, LengthCase{100, 100},
                                           LengthCase{257, 300}, LengthCase{1009, 400},
                                           LengthCase{2048, 400}, LengthCase{2048, 0}));

TEST(XftfFast, SingleBinOfLengthOne) {
    Vector data(2);
    data << 3.0, 100.0;
    const HalfSpectrum s = xftf_fast(data, 1, 0.05);
    ASSERT_EQ(s.bins.size(), 1u);
    EXPECT_DOUBLE_EQ(s.bins[0].real(), 3.0 * 0.05 / kSqrtPi);
    EXPECT_EQ(s.bins[0].imag(), 0.0);
}

// Lengths of zero or above kMaxNfft are not rejected with an error here; the result is marked by
// nfft 0 and no bins.
TEST(XftfFast, LengthsOutsideTheSupportedRangeGiveAnEmptySpectrum) {
    for (std::size_t nfft : {std::size_t{0}, kMaxNfft + 1, std::size_t{1} << 40}) {
        const HalfSpectrum s = xftf_fast(Vector::Ones(4), nfft, 0.05);
        EXPECT_EQ(s.nfft, 0u);
        EXPECT_TRUE(s.bins.empty());
    }
}

// Only the non-negative half of the spectrum is stored, so every bin but the zero bin and, for
// even N, the N/2 bin stands for a conjugate pair and is counted twice.
TEST(XftfFast, ParsevalIdentity) {
    // Σ_j x_j² = (1/N)·(π/kstep²)·(|X_0|² + 2Σ_{0<m<N/2}|X_m|² + |X_{N/2}|² for even N).
    for (std::size_t n : {std::size_t{2048}, std::size_t{2047}, std::size_t{31}}) {
        const Vector data = random_vector(300, static_cast<unsigned>(n));
        const double kstep = 0.05;
        const HalfSpectrum s = xftf_fast(data, n, kstep);
        // The zero bin has no partner and is counted once.
        double energy = std::norm(s.bins[0]);
        for (std::size_t m = 1; m < s.bins.size(); ++m)
            energy += (n % 2 == 0 && m == n / 2 ? 1.0 : 2.0) * std::norm(s.bins[m]);
        // Undoes the kstep/√π scaling (squared gives kstep²/π) and the 1/N of the discrete
        // Parseval relation.
        energy *= kPi / (kstep * kstep) / static_cast<double>(n);
        // Only the first nfft samples enter the transform.
        const double expected = data.head(std::min<Eigen::Index>(300, static_cast<Eigen::Index>(n))).squaredNorm();
        EXPECT_NEAR(energy, expected, 1e-12 * expected) << n;
    }
}

TEST(XftfFast, RepeatedCallsReuseTheCallersSpectrumAndForgetEarlierInput) {
    // A long input followed by a short one: the second result must not see
    // the tail of the first (the scratch signal is re-zeroed).
    HalfSpectrum out;
    const Vector long_data = random_vector(1500, 1);
    const Vector short_data = random_vector(20, 2);
    // The span overload writes into a caller-owned spectrum instead of returning a new one.
    xftf_fast(as_span(long_data), 2048, 0.05, out);
    // The bin storage address is kept to check that a second call with the same nfft reuses it
    // rather than reallocating.
    const auto* storage = out.bins.data();
    xftf_fast(as_span(short_data), 2048, 0.05, out);
    EXPECT_EQ(out.bins.data(), storage);
    const auto expected = direct_dft(short_data, 2048, 0.05);
    // Every 97th bin is checked, enough to catch a leftover tail from the 1500-sample input
    // without summing all 1025 bins.
    for (std::size_t m = 0; m < expected.size(); m += 97)
        EXPECT_NEAR(std::abs(out.bins[m] - expected[m]), 0.0, 1e-13) << m;
}

TEST(XftfFast, ScanOverManyLengthsKeepsEveryResultExact) {
    // More lengths than a thread keeps planned, revisited out of order.
    const Vector data = random_vector(50, 7);
    // Fifteen entries over eleven distinct lengths, with 64 and 65 revisited after others, so a
    // cached plan that was evicted or mixed up with a neighbouring length would produce a wrong
    // spectrum.
    for (std::size_t n : {64, 65, 66, 67, 68, 69, 64, 70, 71, 65, 72, 73, 74, 64}) {
        const HalfSpectrum s = xftf_fast(data, n, 1.0);
        const auto expected = direct_dft(data, n, 1.0);
        for (std::size_t m = 0; m < expected.size(); ++m)
            ASSERT_NEAR(std::abs(s.bins[m] - expected[m]), 0.0, 1e-12) << n << " " << m;
    }
}

TEST(PlanCache, RecentlyUsedLengthsStayPlanned) {
    // The address of the planned transform for length 500 is compared later to show it was not
    // rebuilt.
    auto* first = &fft::thread_transform(500);
    // Plans kLengthsPerThread − 1 further lengths, so together with 500 the cache is exactly full
    // and 500 must still be present.
    for (std::size_t n = 501; n < 500 + fft::kLengthsPerThread; ++n) fft::thread_transform(n);
    EXPECT_EQ(&fft::thread_transform(500), first);
    // The cached transform reports the length it was planned for.
    EXPECT_EQ(fft::thread_transform(500).size(), 500u);
}

TEST(FFTUtilsRealimg, InterleavesTheFirstBins) {
    HalfSpectrum s;
    // nfft 6 allows 6/2 + 1 = 4 bins, matching the four bins stored below.
    s.nfft = 6;
    s.bins = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    Vector expected(4);
    expected << 1, 2, 3, 4;
    // The first 2 bins are flattened as real, imaginary, real, imaginary: 1, 2, 3, 4.
    EXPECT_EQ(FFTUtils::realimg(s, 2), expected);
    // A request for 100 bins is cut to the 4 that nfft 6 allows, giving 8 values.
    EXPECT_EQ(FFTUtils::realimg(s, 100).size(), 8);  // at most nfft/2 + 1 bins
    EXPECT_EQ(FFTUtils::realimg(s, 0).size(), 0);

    std::vector<double> buffer(5, -1.0);
    // A 5-slot buffer holds only 2 whole bins (4 values); the return is the number of bins written
    // and the fifth slot keeps its -1.
    EXPECT_EQ(FFTUtils::realimg(s, 4, buffer), 2u);  // limited by the buffer
    EXPECT_EQ(buffer, (std::vector<double>{1, 2, 3, 4, -1}));
}

TEST(Linspace, EndpointsAndDegenerateCounts) {
    // Counts 0 and 1 both yield a single zero rather than an empty vector or the endpoint.
    EXPECT_EQ(linspace(0, 5.0), Vector::Zero(1));
    EXPECT_EQ(linspace(1, 5.0), Vector::Zero(1));
    // Five points from 0 to 2.0 are spaced 0.5 apart, with both endpoints exact.
    const Vector v = linspace(5, 2.0);
    ASSERT_EQ(v.size(), 5);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[2], 1.0);
    EXPECT_EQ(v[4], 2.0);
}

// --- xftf ------------------------------------------------------------------------

// A smooth EXAFS-like chi(k): two damped shells.
Vector model_chi(const Vector& k) {
    Vector chi(k.size());
    for (Eigen::Index i = 0; i < k.size(); ++i) {
        const double kk = k[i];
        // Two damped sines with frequencies 2·2.5 and 2·3.7, so their transforms peak near r = 2.5
        // and 3.7; dividing by max(k, 0.5) keeps the k = 0 sample finite.
        chi[i] = 0.8 * std::sin(2.0 * 2.5 * kk + 0.3) * std::exp(-0.006 * kk * kk) / std::max(kk, 0.5) +
                 0.3 * std::sin(2.0 * 3.7 * kk) * std::exp(-0.01 * kk * kk) / std::max(kk, 0.5);
    }
    return chi;
}

// g = k^w · chi · W, the product the forward transform feeds to the FFT.
Vector windowed_product(const XrayFFTF& resolved, const Vector& k, const Vector& chi) {
    // Built from the settings xftf resolved, so it must be called after a successful run; kweight
    // is dereferenced and would have no value otherwise.
    auto w = ftwindow(k, resolved.kmin, resolved.kmax, resolved.dk, resolved.dk2, resolved.window);
    EXPECT_TRUE(w);
    Vector g(k.size());
    for (Eigen::Index i = 0; i < k.size(); ++i)
        g[i] = std::pow(k[i], *resolved.kweight) * chi[i] * (*w)[i];
    return g;
}

// Equal settings, NaN matching NaN.
bool same(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    // NaN never compares equal to itself, so two NaN settings are treated as equal explicitly; two
    // absent settings are also equal.
    return !a || *a == *b || (std::isnan(*a) && std::isnan(*b));
}

void expect_settings_equal(const XrayFFTF& a, const XrayFFTF& b) {
    // Covers every resolved setting, so a failing run that changed any of them is caught.
    EXPECT_EQ(a.grid, b.grid);
    EXPECT_TRUE(same(a.rmax_out, b.rmax_out));
    EXPECT_TRUE(same(a.dk, b.dk));
    EXPECT_TRUE(same(a.dk2, b.dk2));
    EXPECT_TRUE(same(a.kmin, b.kmin));
    EXPECT_TRUE(same(a.kmax, b.kmax));
    EXPECT_TRUE(same(a.kweight, b.kweight));
    EXPECT_EQ(a.nfft, b.nfft);
    EXPECT_TRUE(same(a.kstep, b.kstep));
    EXPECT_EQ(a.window, b.window);
}

TEST(Xftf, DefaultsOnTheBackgroundGrid) {
    const Vector k = k_grid(321);
    XrayFFTF f;
    // Only k and chi are given; every setting below is filled in by xftf.
    ASSERT_TRUE(f.xftf(k, model_chi(k)));
    // Resolved settings.
    EXPECT_EQ(f.kstep, 0.05);
    EXPECT_EQ(f.kweight, 2.0);
    EXPECT_EQ(f.kmin, 2.0);
    EXPECT_EQ(f.kmax, 15.0);
    EXPECT_EQ(f.dk, 1.0);
    EXPECT_EQ(f.dk2, 1.0);
    EXPECT_EQ(f.nfft, 2048u);
    // The default displayed range stops at r = 10.
    EXPECT_EQ(f.rmax_out, 10.0);
    EXPECT_EQ(f.window, FTWindow::KaiserBessel);
    // Results.
    ASSERT_TRUE(f.r && f.chir && f.chir_mag && f.kwin);
    // Δr = π/(kstep·nfft) = π/(0.05·2048); 10/Δr ≈ 325.95, so bins 0..325 fit within rmax_out, 326
    // points.
    ASSERT_EQ(f.r->size(), 326);
    EXPECT_EQ((*f.r)[0], 0.0);
    // Δr = 0.030679615757712823; the axis is 325·Δr split into 325 steps.
    EXPECT_EQ((*f.r)[1], 0.030679615757712827);
    EXPECT_EQ((*f.r)[325], 9.970875121256668);
    // The full half spectrum, 2048/2 + 1 = 1025 bins, is kept even though only 326 are displayed.
    EXPECT_EQ(f.chir->bins.size(), 1025u);
    EXPECT_EQ(f.chir->nfft, 2048u);
    EXPECT_EQ(f.chir_mag->size(), 326);
    // The window is stored on the input k grid, one value per k sample.
    EXPECT_EQ(f.kwin->size(), k.size());
    const Vector re = *f.get_chir_real();
    const Vector im = *f.get_chir_imag();
    ASSERT_EQ(re.size(), 326);
    ASSERT_EQ(im.size(), 326);
    for (Eigen::Index i = 0; i < 326; ++i) {
        // The real part is read straight from the stored bins, with no rescaling.
        EXPECT_EQ(re[i], f.chir->bins[static_cast<std::size_t>(i)].real());
        // The magnitude must equal hypot of the displayed parts bit for bit.
        EXPECT_EQ((*f.chir_mag)[i], std::hypot(re[i], im[i]));
    }
}

TEST(Xftf, AccessorsAreAbsentBeforeARun) {
    // A fresh record has no spectrum, so the accessors return empty rather than zero-length
    // vectors.
    XrayFFTF f;
    EXPECT_FALSE(f.get_chir_real());
    EXPECT_FALSE(f.get_chir_imag());
}

struct ForwardLengthCase {
    std::size_t nfft;
    Eigen::Index points;
    FTWindow window;
    double kweight;
};

void PrintTo(const ForwardLengthCase& c, std::ostream* os) {
    *os << "nfft " << c.nfft << ", " << c.points << " points, " << name(c.window) << ", kweight " << c.kweight;
}

class XftfAgainstDirectSum : public ::testing::TestWithParam<ForwardLengthCase> {};

TEST_P(XftfAgainstDirectSum, EqualsTheWindowedWeightedDft) {
    // Structured binding over the four case fields, in declaration order.
    const auto [nfft, points, window, kweight] = GetParam();
    const Vector k = k_grid(points);
    const Vector chi = model_chi(k);
    XrayFFTF f;
    f.nfft = nfft;
    f.window = window;
    f.kweight = kweight;
    // With no cut on r, the displayed axis has as many points as the spectrum has bins, which the
    // size checks below rely on.
    f.rmax_out = 1e9;  // display every bin
    ASSERT_TRUE(f.xftf(k, chi));
    const Vector g = windowed_product(f, k, chi);
    // The stored window must be exactly what ftwindow gives for the resolved settings on the input
    // grid.
    EXPECT_EQ(*f.kwin, *ftwindow(k, f.kmin, f.kmax, f.dk, f.dk2, f.window));
    const auto expected = direct_dft(g, nfft, 0.05);  // zero-padded or truncated to nfft
    ASSERT_EQ(f.chir->bins.size(), expected.size());
    ASSERT_EQ(f.r->size(), static_cast<Eigen::Index>(expected.size()));
    // Relative to the L1 norm of the windowed product, as in the bare transform test.
    const double tol = 1e-12 * std::max(1.0, g.cwiseAbs().sum());
    for (std::size_t m = 0; m < expected.size(); ++m)
        ASSERT_NEAR(std::abs(f.chir->bins[m] - expected[m]), 0.0, tol) << m;
}

// Odd, even and prime lengths; data shorter and longer than nfft; every shape.
INSTANTIATE_TEST_SUITE_P(
    Lengths, XftfAgainstDirectSum,
    ::testing::Values(ForwardLengthCase{2, 300, FTWindow::Hanning, 2},
                      ForwardLengthCase{3, 300, FTWindow::Sine, 1},
                      ForwardLengthCase{255, 300, FTWindow::KaiserBessel, 2},
                      ForwardLengthCase{256, 300, FTWindow::Parzen, 3},
                      ForwardLengthCase{257, 100, FTWindow::Welch, 0},
                      ForwardLengthCase{521, 300, FTWindow::Gaussian, 2},
                      ForwardLengthCase{1000, 321, FTWindow::FHanning, 1}));

TEST(Xftf, PureSinePeaksAtItsDistance) {
    const Vector k = k_grid(400);
    for (double r0 : {1.5, 2.5, 3.7}) {
        for (FTWindow window : {FTWindow::Hanning, FTWindow::KaiserBessel}) {
            Vector chi(k.size());
            // A pure sin(2kr0) has all its weight at distance r0, so the magnitude should peak
            // within one r step of it.
            for (Eigen::Index i = 0; i < k.size(); ++i) chi[i] = std::sin(2.0 * k[i] * r0);
            XrayFFTF f;
            f.window = window;
            // A wider taper than the default reduces the sidelobes from the window edges.
            f.dk = 3.0;
            ASSERT_TRUE(f.xftf(k, chi));
            Eigen::Index peak = 0;
            f.chir_mag->maxCoeff(&peak);
            // r[0] is 0, so r[1] is the grid spacing Δr.
            const double dr = (*f.r)[1];
            EXPECT_NEAR((*f.r)[peak], r0, dr) << r0;
        }
    }
}

TEST(Xftf, WeightIsUsedAsAnInteger) {
    const Vector k = k_grid(300);
    const Vector chi = model_chi(k);
    XrayFFTF fractional, integral;
    fractional.kweight = 2.7;
    integral.kweight = 2.0;
    ASSERT_TRUE(fractional.xftf(k, chi));
    ASSERT_TRUE(integral.xftf(k, chi));
    // The resolved weight is truncated to 2, and the spectrum is identical to one computed with
    // weight 2.
    EXPECT_EQ(fractional.kweight, 2.0);
    EXPECT_EQ(fractional.chir->bins, integral.chir->bins);
}

TEST(Xftf, NegativeKminIsAccepted) {
    const Vector k = k_grid(300);
    XrayFFTF f;
    // A window starting below zero on a grid that begins at 0 still succeeds; only the Larch grid
    // requires nonnegative k.
    f.kmin = -1.0;
    f.kmax = 3.0;
    EXPECT_TRUE(f.xftf(k, model_chi(k)));
}

TEST(Xftf, ZeroRmaxOutShowsOnlyTheFirstBin) {
    const Vector k = k_grid(300);
    XrayFFTF f;
    f.rmax_out = 0.0;
    ASSERT_TRUE(f.xftf(k, model_chi(k)));
    // rmax_out 0 keeps only the r = 0 point.
    EXPECT_EQ(*f.r, Vector::Zero(1));
    EXPECT_EQ(f.chir_mag->size(), 1);
    // The cut applies to the display only; all 1025 bins remain in chir.
    EXPECT_EQ(f.chir->bins.size(), 1025u);
    // The accessors follow the displayed length, not the bin count.
    EXPECT_EQ(f.get_chir_real()->size(), 1);
}

TEST(Xftf, SmallestTransformHasTwoBins) {
    const Vector k = k_grid(300);
    XrayFFTF f;
    // 2 is the smallest accepted nfft (nfft 1 fails below), giving 2/2 + 1 = 2 bins.
    f.nfft = 2;
    ASSERT_TRUE(f.xftf(k, model_chi(k)));
    EXPECT_EQ(f.chir->bins.size(), 2u);
    // Δr = π/(0.05·2) ≈ 31.4 is beyond the default rmax_out of 10, so only r = 0 is shown.
    EXPECT_EQ(*f.r, Vector::Zero(1));
}

// A record holds what it resolved, so reused as settings it keeps that
// kstep. The spectrum therefore starts every run from the caller's settings.
TEST(Xftf, ReusedRecordKeepsItsResolvedKstep) {
    XrayFFTF f;
    const Vector fine = k_grid(300, 0.05);
    ASSERT_TRUE(f.xftf(fine, model_chi(fine)));
    const Vector coarse = k_grid(150, 0.1);
    // The second grid has step 0.1, but the record still holds the 0.05 it resolved on the first
    // run and uses it.
    ASSERT_TRUE(f.xftf(coarse, model_chi(coarse)));
    EXPECT_EQ(f.kstep, 0.05);
    // The spacing still follows kstep 0.05: π/(0.05·2048).
    EXPECT_DOUBLE_EQ((*f.r)[1], kPi / (0.05 * 2048));
}

TEST(Xftf, LarchGridResamplesFromZeroAndCutsTheWindow) {
    // k up to 14 on a grid that does not start at zero and is not uniform.
    Vector k(200);
    for (Eigen::Index i = 0; i < k.size(); ++i) {
        const double u = static_cast<double>(i) / 199.0;
        // The grid runs from 0.4 to 14, with spacing widening along it because of the quadratic
        // term.
        k[i] = 0.4 + 13.6 * (0.3 * u + 0.7 * u * u);
    }
    const Vector chi = model_chi(k);
    XrayFFTF f;
    // Larch mode resamples chi onto a uniform grid starting at k = 0 with the given kstep, instead
    // of using the input samples directly.
    f.grid = FFTGrid::Larch;
    f.kstep = 0.05;
    f.kmax = 15.0;
    f.dk2 = 1.0;
    f.window = FTWindow::Hanning;
    ASSERT_TRUE(f.xftf(k, chi));
    // n_d = ⌊14/0.05 + 1.01⌋ = 281 data points; the window is shaped on
    // n_e = ⌊16/0.05 + 1.01⌋ = 321 points and cut to 281.
    const Vector axis = k_grid(321);
    // The window length equals the 281 resampled data points, not the 321-point shaping axis.
    ASSERT_EQ(f.kwin->size(), 281);
    // The first 281 values of a window shaped on the 321-point axis with kmax 15 and dk2 1.
    EXPECT_EQ(*f.kwin, ftwindow(axis, f.kmin, 15.0, f.dk, 1.0, FTWindow::Hanning)->head(281));

    // Linear interpolation of the input onto the first 281 points of the zero-based axis, the
    // resampling Larch mode is expected to perform.
    const Vector resampled = *MathUtils::interpolate(axis.head(281), as_span(k), as_span(chi));
    Vector g(281);
    // k² with the default weight of 2, times resampled chi, times the window.
    for (Eigen::Index i = 0; i < 281; ++i) g[i] = axis[i] * axis[i] * resampled[i] * (*f.kwin)[i];
    const auto expected = direct_dft(g, 2048, 0.05);
    // Every 7th bin against the direct sum.
    for (std::size_t m = 0; m < expected.size(); m += 7)
        ASSERT_NEAR(std::abs(f.chir->bins[m] - expected[m]), 0.0, 1e-11) << m;

    // With nfft 300 the window axis (321 points) no longer fits.
    XrayFFTF small = f;
    small.nfft = 300;
    auto failed = small.xftf(k, chi);
    // 300 is below the 321 points of the window axis, so the Larch grid check fails.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(),
              "invalid FFT parameter Larch grid: requires nonnegative k, at least two resampled "
              "points, and nfft large enough for kmax+dk2");
}

// --- xftf failures -------------------------------------------------------------

struct ForwardFailure {
    const char* name;
    // Changes the record, k or chi just before xftf is called.
    void (*setup)(XrayFFTF&, Vector& k, Vector& chi);
    // Full expected error text, compared exactly.
    const char* message;
    bool record_untouched;  // failures found before any setting is resolved
};

void PrintTo(const ForwardFailure& c, std::ostream* os) { *os << c.name; }

class XftfFailures : public ::testing::TestWithParam<ForwardFailure> {};

TEST_P(XftfFailures, ReportTheFirstFaultInOrder) {
    // The cases are listed so that an earlier check must win over a later one, e.g. nfft over
    // kstep and kstep over kweight.
    const ForwardFailure& c = GetParam();
    Vector k = k_grid(300);
    Vector chi = model_chi(k);
    XrayFFTF f;
    f.kmin = std::nullopt;  // leave something for fill_parameter to resolve
    c.setup(f, k, chi);
    // Snapshot used to show that failures found before resolution leave every setting as it was.
    const XrayFFTF before = f;
    auto result = f.xftf(k, chi);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().to_string(), c.message) << c.name;
    if (c.record_untouched) expect_settings_equal(f, before);
    // No partial results survive a failed run.
    EXPECT_FALSE(f.r || f.chir || f.chir_mag || f.kwin);
}

// Shared by the kstep cases; the same parenthetical ends every finite-and-nonnegative message
// below, including those for kweight, dk, dk2 and rmax_out.
constexpr const char* kKstepText =
    "invalid FFT parameter kstep: must be finite and nonnegative (kstep must be positive)";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, XftfFailures,
    ::testing::Values(
        ForwardFailure{"nfft 1", [](XrayFFTF& f, Vector&, Vector&) { f.nfft = 1; },
                       "invalid FFT parameter nfft: must be at least 2", true},
        ForwardFailure{"nfft 0 before a bad kstep",
                       [](XrayFFTF& f, Vector&, Vector&) { f.nfft = 0; f.kstep = 0.0; },
                       "invalid FFT parameter nfft: must be at least 2", true},
        ForwardFailure{"nfft 2^40", [](XrayFFTF& f, Vector&, Vector&) { f.nfft = std::size_t{1} << 40; },
                       "invalid FFT parameter nfft: must be at most 16777216", true},
        ForwardFailure{"nfft 2^24 + 1", [](XrayFFTF& f, Vector&, Vector&) { f.nfft = (std::size_t{1} << 24) + 1; },
                       "invalid FFT parameter nfft: must be at most 16777216", true},
        ForwardFailure{"kstep 0", [](XrayFFTF& f, Vector&, Vector&) { f.kstep = 0.0; }, kKstepText, true},
        ForwardFailure{"kstep -0", [](XrayFFTF& f, Vector&, Vector&) { f.kstep = -0.0; }, kKstepText, true},
        ForwardFailure{"kstep inf before bad kweight",
                       [](XrayFFTF& f, Vector&, Vector&) { f.kstep = kInf; f.kweight = -1.0; }, kKstepText, true},
        ForwardFailure{"kstep NaN", [](XrayFFTF& f, Vector&, Vector&) { f.kstep = kNaN; }, kKstepText, true},
        ForwardFailure{"kweight -1", [](XrayFFTF& f, Vector&, Vector&) { f.kweight = -1.0; },
                       "invalid FFT parameter kweight: must be finite and nonnegative (kstep must be positive)", true},
        ForwardFailure{"dk NaN", [](XrayFFTF& f, Vector&, Vector&) { f.dk = kNaN; },
                       "invalid FFT parameter dk: must be finite and nonnegative (kstep must be positive)", true},
        ForwardFailure{"dk2 inf", [](XrayFFTF& f, Vector&, Vector&) { f.dk2 = kInf; },
                       "invalid FFT parameter dk2: must be finite and nonnegative (kstep must be positive)", true},
        ForwardFailure{"rmax_out -1", [](XrayFFTF& f, Vector&, Vector&) { f.rmax_out = -1.0; },
                       "invalid FFT parameter rmax_out: must be finite and nonnegative (kstep must be positive)", true},
        ForwardFailure{"kmin above kmax", [](XrayFFTF& f, Vector&, Vector&) { f.kmin = 5.0; f.kmax = 3.0; },
                       "invalid FFT parameter kmin/kmax: must be finite with kmin < kmax", true},
        ForwardFailure{"kmin equal to kmax", [](XrayFFTF& f, Vector&, Vector&) { f.kmin = 3.0; f.kmax = 3.0; },
                       "invalid FFT parameter kmin/kmax: must be finite with kmin < kmax", true},
        ForwardFailure{"kmin infinite", [](XrayFFTF& f, Vector&, Vector&) { f.kmin = -kInf; },
                       "invalid FFT parameter kmin/kmax: must be finite with kmin < kmax", true},
        ForwardFailure{"kmax NaN", [](XrayFFTF& f, Vector&, Vector&) { f.kmax = kNaN; },
                       "invalid FFT parameter kmin/kmax: must be finite with kmin < kmax", true},
        ForwardFailure{"length mismatch", [](XrayFFTF&, Vector&, Vector& chi) { chi.conservativeResize(299); },
                       "interpolation failed: k/chi length mismatch", true},
        ForwardFailure{"one sample", [](XrayFFTF&, Vector& k, Vector& chi) { k.resize(1); chi.resize(1); k[0] = 1.0; chi[0] = 0.0; },
                       "FFT requires at least 2 points for k-range [0, 0], got 1", true},
        ForwardFailure{"no samples", [](XrayFFTF&, Vector& k, Vector& chi) { k.resize(0); chi.resize(0); },
                       "FFT requires at least 2 points for k-range [0, 0], got 0", true},
        ForwardFailure{"repeated k", [](XrayFFTF&, Vector& k, Vector&) { k[10] = k[9]; },
                       "invalid FFT parameter k/chi: must be finite with strictly increasing k", true},
        ForwardFailure{"NaN in chi", [](XrayFFTF&, Vector&, Vector& chi) { chi[42] = kNaN; },
                       "invalid FFT parameter k/chi: must be finite with strictly increasing k", true},
        ForwardFailure{"infinite k", [](XrayFFTF&, Vector& k, Vector&) { k[299] = kInf; },
                       "invalid FFT parameter k/chi: must be finite with strictly increasing k", true},
        ForwardFailure{"Larch grid with negative k",
                       [](XrayFFTF& f, Vector& k, Vector&) { f.grid = FFTGrid::Larch; k[0] = -0.05; },
                       "invalid FFT parameter Larch grid: requires nonnegative k, at least two resampled "
                       "points, and nfft large enough for kmax+dk2", false},
        ForwardFailure{"Larch grid shorter than two steps",
                       [](XrayFFTF& f, Vector& k, Vector& chi) {
                           // kstep 0.05 with data only up to k = 0.04 gives ⌊0.04/0.05 + 1.01⌋ =
                           // ⌊1.81⌋ = 1 resampled point, fewer than the two required.
                           f.grid = FFTGrid::Larch; f.kstep = 0.05; f.kmax = std::nullopt;
                           k = Vector::LinSpaced(3, 0.0, 0.04); chi = Vector::Zero(3);
                       },
                       "invalid FFT parameter Larch grid: requires nonnegative k, at least two resampled "
                       "points, and nfft large enough for kmax+dk2", false},
        ForwardFailure{"Larch grid with kmax + dk2 overflowing",
                       [](XrayFFTF& f, Vector&, Vector&) { f.grid = FFTGrid::Larch; f.kmax = 1.7e308; f.dk2 = 1.7e308; },
                       "invalid FFT parameter Larch grid: requires nonnegative k, at least two resampled "
                       "points, and nfft large enough for kmax+dk2", false}),
    [](const auto& info) {
        // Case names contain spaces and symbols, which gtest does not accept in test names; each
        // non-alphanumeric character becomes '_', so "nfft 2^24 + 1" becomes "nfft_2_24___1".
        std::string label = info.param.name;
        for (char& ch : label)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return label;
    });

// Windows with no valid sample range on the k axis, for both grids.
struct ForwardWindowCase {
    const char* name;
    FFTGrid grid;
    // Window bounds and taper widths passed unchanged into the record.
    double kmin, kmax, dk, dk2;
};

void PrintTo(const ForwardWindowCase& c, std::ostream* os) { *os << c.name; }

class XftfWindowOutsideData : public ::testing::TestWithParam<ForwardWindowCase> {};

TEST_P(XftfWindowOutsideData, IsAnInvalidWindowError) {
    const ForwardWindowCase& c = GetParam();
    const Vector k = k_grid(300);  // 0 .. 14.95
    // Four window shapes are tried per request, so each shape has to reject an empty range.
    for (FTWindow window : {FTWindow::Hanning, FTWindow::KaiserBessel, FTWindow::FHanning, FTWindow::Sine}) {
        XrayFFTF f;
        f.grid = c.grid;
        f.kmin = c.kmin;
        f.kmax = c.kmax;
        f.dk = c.dk;
        f.dk2 = c.dk2;
        f.window = window;
        f.nfft = kMaxNfft;  // room for the Larch axis; nothing of this size is allocated on failure
        auto result = f.xftf(k, model_chi(k));
        ASSERT_FALSE(result) << c.name << " " << name(window);
        // The failure must be classed as a window error, not a parameter error.
        EXPECT_EQ(result.error().kind(), FFTErrorKind::InvalidWindow) << result.error().to_string();
        // rfind at position 0 succeeds only when the text starts with the prefix, so this is a
        // prefix check.
        EXPECT_EQ(result.error().to_string().rfind("invalid FFT window: ", 0), 0u);
        EXPECT_FALSE(f.chir);
    }
}

// Names come from the case index because the case names contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Requests, XftfWindowOutsideData,
    ::testing::Values(ForwardWindowCase{"kmin beyond the data", FFTGrid::Input, 20.0, 25.0, 1.0, 1.0},
                      ForwardWindowCase{"kmax below dk2 over two", FFTGrid::Input, -5.0, 0.3, 1.0, 1.0},
                      ForwardWindowCase{"huge dk", FFTGrid::Input, 2.0, 15.0, 1e300, 1.0},
                      ForwardWindowCase{"window far below zero", FFTGrid::Input, -1e300, -1e299, 1.0, 1.0},
                      ForwardWindowCase{"window beyond 32-bit indices", FFTGrid::Input, 1e10, 2e10, 1.0, 1.0},
                      ForwardWindowCase{"Larch kmax below dk2 over two", FFTGrid::Larch, -5.0, 0.3, 1.0, 1.0},
                      ForwardWindowCase{"Larch huge dk", FFTGrid::Larch, 2.0, 15.0, 1e300, 1.0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
