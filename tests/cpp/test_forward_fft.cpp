// The bare scaled transform and the forward (k to R) transform.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "xafs/fft_plan_cache.h"
#include "xafs/mathutils.h"
#include "xafs/xrayfft.h"

using namespace xafs;

namespace {

// Used in the Parseval check, where π/kstep² undoes the kstep/√π scale that the transform applies
// to every bin.
constexpr double kPi = std::numbers::pi;
// √π written out. The reference sum divides by it the same way xftf_fast is expected to.
constexpr double kSqrtPi = 1.7724538509055159;

// Gives the same values in [-1, 1) for a given seed, so a failing case can be rerun exactly.
Vector random_vector(Eigen::Index n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vector v(n);
    for (Eigen::Index i = 0; i < n; ++i) v[i] = u(gen);
    return v;
}

// kstep/√π · Σ_{j<min(n, len)} data[j]·e^{−2πi·jm/n}, m = 0..n/2, summed directly.
std::vector<std::complex<double>> direct_dft(const Vector& data, std::size_t n, double kstep) {
    // A real input of length n has n/2 + 1 independent bins, e.g. n = 7 gives 4 and n = 8 gives 5.
    std::vector<std::complex<double>> out(n / 2 + 1);
    // Input longer than n is cut to its first n samples. Shorter input counts as zero-padded,
    // because the missing terms are simply not summed.
    const std::size_t used = std::min<std::size_t>(n, static_cast<std::size_t>(data.size()));
    for (std::size_t m = 0; m < out.size(); ++m) {
        std::complex<long double> sum = 0;
        for (std::size_t j = 0; j < used; ++j) {
            // Reducing j·m modulo n before turning it into an angle keeps the angle under 2π, so
            // its rounding does not grow with j·m. For example n = 8, j = 5, m = 3 gives 15 % 8 =
            // 7. Summing in long double keeps the reference more precise than the code it checks.
            const long double phase = -2.0L * std::numbers::pi_v<long double> *
                                      static_cast<long double>((j * m) % n) / static_cast<long double>(n);
            sum += static_cast<long double>(data[static_cast<Eigen::Index>(j)]) *
                   std::complex<long double>(std::cos(phase), std::sin(phase));
        }
        // The whole sum is scaled only after accumulation, so the scale adds one rounding per bin.
        out[m] = std::complex<double>(static_cast<double>(sum.real()), static_cast<double>(sum.imag())) *
                 (kstep / kSqrtPi);
    }
    return out;
}

// k[i] = 0.05·i for i = 0..n−1.
Vector k_grid(Eigen::Index n, double step = 0.05) {
    Vector k(n);
    for (Eigen::Index i = 0; i < n; ++i) k[i] = step * static_cast<double>(i);
    return k;
}

}  // namespace

// --- xftf_fast -----------------------------------------------------------------

struct LengthCase {
    // nfft is the transform length. data_length is the input size and can be smaller or larger
    // than nfft.
    std::size_t nfft;
    Eigen::Index data_length;
};

class XftfFastLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(XftfFastLengths, EqualsTheDirectDftSum) {
    const auto [nfft, len] = GetParam();
    // The seed depends on both lengths, so each case gets its own data.
    const Vector data = random_vector(len, static_cast<unsigned>(nfft * 31 + static_cast<std::size_t>(len)));
    const HalfSpectrum got = xftf_fast(data, nfft, 0.07);
    ASSERT_EQ(got.nfft, nfft);
    const auto expected = direct_dft(data, nfft, 0.07);
    ASSERT_EQ(got.bins.size(), expected.size());
    // Each bin is at most kstep/√π·Σ|x_j| < Σ|x_j| in size, so the tolerance follows the input's
    // L1 norm. The floor of 1 covers the empty-input case, where every bin must be zero.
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

// With nfft = 1 only data[0] enters the transform, and the 100.0 is ignored. The single bin is
// 3·0.05/√π, with an imaginary part of exactly zero.
TEST(XftfFast, SingleBinOfLengthOne) {
    Vector data(2);
    data << 3.0, 100.0;
    const HalfSpectrum s = xftf_fast(data, 1, 0.05);
    ASSERT_EQ(s.bins.size(), 1u);
    EXPECT_DOUBLE_EQ(s.bins[0].real(), 3.0 * 0.05 / kSqrtPi);
    EXPECT_EQ(s.bins[0].imag(), 0.0);
}

// An unsupported length gives a spectrum with nfft 0 and no bins instead of an error or a huge
// allocation. This holds for zero, just above kMaxNfft and 2^40.
TEST(XftfFast, LengthsOutsideTheSupportedRangeGiveAnEmptySpectrum) {
    for (std::size_t nfft : {std::size_t{0}, kMaxNfft + 1, std::size_t{1} << 40}) {
        const HalfSpectrum s = xftf_fast(Vector::Ones(4), nfft, 0.05);
        EXPECT_EQ(s.nfft, 0u);
        EXPECT_TRUE(s.bins.empty());
    }
}

// For odd n (2047, 31) there is no Nyquist bin, so every bin above 0 is counted twice. With n = 31
// only the first 31 of the 300 samples carry energy.
TEST(XftfFast, ParsevalIdentity) {
    // Σ_j x_j² = (1/N)·(π/kstep²)·(|X_0|² + 2Σ_{0<m<N/2}|X_m|² + |X_{N/2}|² for even N).
    for (std::size_t n : {std::size_t{2048}, std::size_t{2047}, std::size_t{31}}) {
        const Vector data = random_vector(300, static_cast<unsigned>(n));
        const double kstep = 0.05;
        const HalfSpectrum s = xftf_fast(data, n, kstep);
        double energy = std::norm(s.bins[0]);
        for (std::size_t m = 1; m < s.bins.size(); ++m)
            energy += (n % 2 == 0 && m == n / 2 ? 1.0 : 2.0) * std::norm(s.bins[m]);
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
    xftf_fast(as_span(long_data), 2048, 0.05, out);
    // Both calls use nfft 2048, so the bin count stays 1025. An unchanged data pointer shows that
    // the second call reused the same allocation.
    const auto* storage = out.bins.data();
    xftf_fast(as_span(short_data), 2048, 0.05, out);
    EXPECT_EQ(out.bins.data(), storage);
    const auto expected = direct_dft(short_data, 2048, 0.05);
    for (std::size_t m = 0; m < expected.size(); m += 97)
        EXPECT_NEAR(std::abs(out.bins[m] - expected[m]), 0.0, 1e-13) << m;
}

TEST(XftfFast, ScanOverManyLengthsKeepsEveryResultExact) {
    // More lengths than a thread keeps planned, revisited out of order.
    const Vector data = random_vector(50, 7);
    // Length 64 comes back after other lengths have been planned, so a stale or evicted plan would
    // show up as wrong bins.
    for (std::size_t n : {64, 65, 66, 67, 68, 69, 64, 70, 71, 65, 72, 73, 74, 64}) {
        const HalfSpectrum s = xftf_fast(data, n, 1.0);
        const auto expected = direct_dft(data, n, 1.0);
        for (std::size_t m = 0; m < expected.size(); ++m)
            ASSERT_NEAR(std::abs(s.bins[m] - expected[m]), 0.0, 1e-12) << n << " " << m;
    }
}

// thread_transform returns a reference to a per-thread plan. After kLengthsPerThread − 1 other
// lengths have been requested, length 500 must still resolve to the same object with size 500.
TEST(PlanCache, RecentlyUsedLengthsStayPlanned) {
    auto* first = &fft::thread_transform(500);
    for (std::size_t n = 501; n < 500 + fft::kLengthsPerThread; ++n) fft::thread_transform(n);
    EXPECT_EQ(&fft::thread_transform(500), first);
    EXPECT_EQ(fft::thread_transform(500).size(), 500u);
}

// realimg writes real and imaginary parts one after the other for the first count bins. A count of
// 100 is capped at nfft/2 + 1 = 4 bins, which gives 8 values, and a count of 0 gives an empty
// vector.
TEST(FFTUtilsRealimg, InterleavesTheFirstBins) {
    HalfSpectrum s;
    s.nfft = 6;
    s.bins = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    Vector expected(4);
    expected << 1, 2, 3, 4;
    EXPECT_EQ(FFTUtils::realimg(s, 2), expected);
    EXPECT_EQ(FFTUtils::realimg(s, 100).size(), 8);  // at most nfft/2 + 1 bins
    EXPECT_EQ(FFTUtils::realimg(s, 0).size(), 0);

    // The buffer overload returns the number of bins written. A buffer of 5 holds floor(5/2) = 2
    // bins, and the fifth slot keeps its −1.
    std::vector<double> buffer(5, -1.0);
    EXPECT_EQ(FFTUtils::realimg(s, 4, buffer), 2u);  // limited by the buffer
    EXPECT_EQ(buffer, (std::vector<double>{1, 2, 3, 4, -1}));
}

// linspace(n, stop) spaces points from 0 to stop. Counts 0 and 1 both give a single 0, and 5
// points over [0, 2] land exactly on 0, 1 and 2.
TEST(Linspace, EndpointsAndDegenerateCounts) {
    EXPECT_EQ(linspace(0, 5.0), Vector::Zero(1));
    EXPECT_EQ(linspace(1, 5.0), Vector::Zero(1));
    const Vector v = linspace(5, 2.0);
    ASSERT_EQ(v.size(), 5);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[2], 1.0);
    EXPECT_EQ(v[4], 2.0);
}
