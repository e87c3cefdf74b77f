/*
 * Tests smooth, which puts x/y data on an even grid, convolves it with a normalised Lorentzian,
 * Gaussian or Voigt kernel and interpolates the result back to the original x. reference_smooth
 * repeats those steps with direct sums, and the parameterised comparison runs both on the noisy,
 * uneven data from edge_like. The other tests pin behaviour a change could silently alter: the
 * one-step shift, how padding and unknown kernels are handled, the failure kinds and messages, and
 * non-finite input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "xafs/interpolate.h"
#include "xafs/mathutils.h"
#include "xafs/smooth.h"

using namespace xafs;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The Map only views v, so returning it as a Vector makes the copy before v is destroyed.
Vector vec(std::vector<double> v) {
    return Eigen::Map<Vector>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// Smoothing written out step by step in its plainest form: the normalised
// kernel, the mirrored padding and every convolution sum taken directly.
// The library forms large convolutions by FFT and only the sums it reads
// back, so this is its yardstick.
Vector reference_smooth(const Vector& x, const Vector& y, double sigma, double gamma, double h,
                        int npad, SmoothKernel kernel) {
    // Each end is widened by npad steps and snapped down to a multiple of h. For example, x from 0
    // to 2 with h = 1 and npad = 5 gives xmin = -5 and xmax = 7.
    const double xmin = h * std::floor((x.minCoeff() - npad * h) / h);
    const double xmax = h * std::floor((x.maxCoeff() + npad * h) / h);
    const double span = xmax - xmin;
    // The point count is span/h plus one, with 0.1h added so a span a hair under a whole number of
    // steps isn't cut short (span 12, h 1 gives m = 13). It is capped at 50 per input point and
    // kept at least 2, so that M - 1 below is never zero.
    std::size_t m = 1 + static_cast<std::size_t>(std::floor(std::abs((span + 0.1 * h) / h)));
    m = std::max<std::size_t>(std::min<std::size_t>(m, 50 * x.size()), 2);
    const auto M = static_cast<Eigen::Index>(m);
    Vector g(M);
    // Spacing comes from span/(M - 1), so when the cap lowers m the grid is coarser than h. The
    // kernel widths below stay in units of h.
    for (Eigen::Index i = 0; i < M; ++i) g[i] = xmin + static_cast<double>(i) * span / (M - 1);
    const Vector y0 = *MathUtils::interpolate(g, as_span(x), as_span(y));

    // The kernel is sampled at the integers 0 to 2M - 1, twice the grid length, with widths given
    // in grid steps (sigma/h, gamma/h). It is scaled to sum 1 unless its sum is within machine
    // epsilon of zero.
    Vector t(2 * M);
    for (Eigen::Index i = 0; i < 2 * M; ++i) t[i] = static_cast<double>(i);
    Vector w = kernel == SmoothKernel::Lorentzian ? MathUtils::lorentzian(t, M, sigma / h)
               : kernel == SmoothKernel::Gaussian ? MathUtils::gaussian(t, M, sigma / h)
                                                   : MathUtils::voigt(t, M, sigma / h, gamma / h);
    double sum = 0;
    for (Eigen::Index i = 0; i < w.size(); ++i) sum += w[i];
    if (std::abs(sum) > std::numeric_limits<double>::epsilon()) w /= sum;

    // The padding is a reversed copy, the data, then a reversed copy without its last point: 3M -
    // 1 values. For example, y0 = a, b, c gives c, b, a, a, b, c, b, a.
    Vector p(3 * M - 1);
    for (Eigen::Index i = 0; i < M; ++i) p[i] = y0[M - 1 - i];
    for (Eigen::Index i = 0; i < M; ++i) p[M + i] = y0[i];
    for (Eigen::Index i = 0; i < M - 1; ++i) p[2 * M + i] = y0[M - 2 - i];

    // A valid-only convolution. With K = 2M weights, c has 3M - 1 - 2M + 1 = M values, one per
    // grid point, each summing p against the reversed kernel.
    const Eigen::Index K = w.size();
    Vector c(p.size() - K + 1);
    for (Eigen::Index j = 0; j < c.size(); ++j) {
        double acc = 0.0;
        for (Eigen::Index k = 0; k < K; ++k) acc += p[j + k] * w[K - 1 - k];
        c[j] = acc;
    }
    // Interpolating back at the original x gives one output per input point.
    return *MathUtils::interpolate(x, as_span(g), as_span(c));
}

// A noisy absorption-edge derivative on an uneven grid: coarse before the
// edge, fine across it, widening after it.
void edge_like(std::size_t n, Vector& x, Vector& y) {
    // The fixed seed keeps the noise, and so every expected value, the same from run to run.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.01);
    x.resize(static_cast<Eigen::Index>(n));
    y.resize(static_cast<Eigen::Index>(n));
    double e = 8800;
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        x[i] = e;
        // The step is 10 below 8960, then 0.5 up to 9000, then 1 plus 1% of the distance past
        // 9000. y is a Lorentzian peak at 8980 with half-width 2, plus a sine ripple and noise
        // with standard deviation 0.01.
        e += e < 8960 ? 10.0 : e < 9000 ? 0.5 : 1.0 + 0.01 * (e - 9000);
        y[i] = 1 / (1 + std::pow((x[i] - 8980) / 2, 2)) + 0.2 * std::sin(x[i] / 7) + noise(rng);
    }
}

// One comparison case: number of edge_like points, kernel widths, grid step and padding. name
// becomes the test's suffix.
struct ReferenceCase {
    const char* name;
    std::size_t points;
    double sigma, gamma, step;
    int npad;
    SmoothKernel kernel;
};

class SmoothMatchesReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(SmoothMatchesReference, UpToRounding) {
    const auto& c = GetParam();
    Vector x, y;
    edge_like(c.points, x, y);
    auto smoothed = smooth(x, y, c.sigma, c.gamma, c.step, c.npad, c.kernel);
    ASSERT_TRUE(smoothed.has_value()) << smoothed.error().to_string();
    const Vector expected = reference_smooth(x, y, c.sigma, c.gamma, c.step, c.npad, c.kernel);
    ASSERT_EQ(smoothed->size(), expected.size());
    // The bound is relative, 1e-12 of the largest |y|, so it scales with the data rather than with
    // each value.
    const double tolerance = 1e-12 * y.cwiseAbs().maxCoeff();
    for (Eigen::Index i = 0; i < x.size(); ++i)
        EXPECT_NEAR((*smoothed)[i], expected[i], tolerance) << "at x = " << x[i];
}

// Small grids take the direct sums, large ones the FFT route.
INSTANTIATE_TEST_SUITE_P(
    Kernels, SmoothMatchesReference,
    ::testing::Values(
        ReferenceCase{"LorentzianCoarse", 12, 12.0, 12.0, 10.0, 5, SmoothKernel::Lorentzian},
        ReferenceCase{"GaussianCoarse", 14, 15.0, 15.0, 10.0, 2, SmoothKernel::Gaussian},
        ReferenceCase{"LorentzianEdgeFinder", 130, 0.75, 0.75, 0.25, 5, SmoothKernel::Lorentzian},
        ReferenceCase{"Gaussian", 130, 1.5, 1.5, 0.5, 3, SmoothKernel::Gaussian},
        ReferenceCase{"Voigt", 90, 1.0, 0.4, 0.5, 5, SmoothKernel::Voigt},
        ReferenceCase{"NarrowGaussian", 60, 1e-3, 1e-3, 1.0, 1, SmoothKernel::Gaussian}),
    [](const auto& info) { return std::string(info.param.name); });

// With every optional argument empty the defaults apply. A kernel summing to one and mirrored
// padding of a constant leave the constant unchanged.
TEST(Smooth, ConstantSurvivesTheNormalisedKernel) {
    // Step 1, grid -5 .. 7 (13 points).
    auto r = smooth(vec({0, 1, 2}), vec({1, 1, 1}), std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, SmoothKernel::Lorentzian);
    ASSERT_TRUE(r.has_value());
    for (double v : *r) EXPECT_NEAR(v, 1.0, 1e-12);
}

TEST(Smooth, ResultSitsOneGridStepLate) {
    // The kernel's peak weights the grid value one step below each output,
    // so a straight line comes back shifted by one grid step h (away from
    // the mirrored ends, with a kernel much narrower than the data).
    const Vector x = Vector::LinSpaced(201, 0, 100);
    const Vector y = 3.0 * x.array() + 1.0;
    const double h = 0.25;
    auto r = smooth(x, y, 1.0, std::nullopt, h, std::nullopt, SmoothKernel::Gaussian);
    ASSERT_TRUE(r.has_value());
    // Only indices 20 to 179 are checked, 10 x-units clear of each mirrored end. For example, at x
    // = 50 the expected value is 3·49.75 + 1 = 150.25.
    for (Eigen::Index i = 20; i < 180; ++i) EXPECT_NEAR((*r)[i], 3.0 * (x[i] - h) + 1.0, 1e-9);
}

TEST(Smooth, PaddingBelowOneCountsAsOne) {
    Vector x, y;
    edge_like(40, x, y);
    // npad of 0 and -3 must give exactly the result for 1, and 5 must differ, which shows the
    // padding width really is used.
    const auto run = [&](std::optional<std::int32_t> npad) {
        return *smooth(x, y, 4.0, std::nullopt, 2.0, npad, SmoothKernel::Lorentzian);
    };
    const Vector one = run(1);
    EXPECT_EQ(run(0), one);
    EXPECT_EQ(run(-3), one);
    EXPECT_NE(run(5), one);
}

TEST(Smooth, UnknownKernelValuesSelectVoigt) {
    Vector x, y;
    edge_like(30, x, y);
    const auto run = [&](SmoothKernel kernel) {
        return *smooth(x, y, 3.0, 1.0, 1.0, std::nullopt, kernel);
    };
    // A value outside the enum's named members must act as Voigt. The Voigt/Gaussian inequality
    // shows the two kernels differ at these widths.
    EXPECT_EQ(run(static_cast<SmoothKernel>(7)), run(SmoothKernel::Voigt));
    EXPECT_NE(run(SmoothKernel::Voigt), run(SmoothKernel::Gaussian));
}

// An expected rejection: inputs, optional grid step, error kind and exact message.
struct SmoothFailure {
    const char* name;
    std::vector<double> x, y;
    std::optional<double> step;
    SmoothErrorKind kind;
    const char* text;
};

class SmoothRejects : public ::testing::TestWithParam<SmoothFailure> {};

TEST_P(SmoothRejects, WithItsMessage) {
    const auto& c = GetParam();
    auto r = smooth(vec(c.x), vec(c.y), std::nullopt, std::nullopt, c.step, std::nullopt,
                    SmoothKernel::Lorentzian);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().to_string(), c.text);
}

// Two points count as a length mismatch even when the lengths agree. A given step that is tiny or
// negative is reported as x not strictly increasing. Unsorted x only fails later, in
// interpolation, once a step is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmoothRejects,
    ::testing::Values(
        SmoothFailure{"TwoSamples", {0, 1}, {1, 2}, std::nullopt, SmoothErrorKind::LengthMismatch,
                      "x/y length mismatch for smoothing"},
        SmoothFailure{"LengthMismatch", {0, 1, 2}, {1, 2}, std::nullopt,
                      SmoothErrorKind::LengthMismatch, "x/y length mismatch for smoothing"},
        SmoothFailure{"EqualNeighbours", {0, 1, 1, 2}, {1, 2, 3, 4}, std::nullopt,
                      SmoothErrorKind::NotIncreasing,
                      "Cannot smooth data: x must be strictly increasing"},
        SmoothFailure{"TinyGivenStep", {0, 1, 2}, {1, 2, 3}, 1e-13,
                      SmoothErrorKind::NotIncreasing,
                      "Cannot smooth data: x must be strictly increasing"},
        SmoothFailure{"NegativeGivenStep", {0, 1, 2}, {1, 2, 3}, -1.0,
                      SmoothErrorKind::NotIncreasing,
                      "Cannot smooth data: x must be strictly increasing"},
        // With a given step, unsorted positions reach the interpolation.
        SmoothFailure{"UnsortedPositions", {0, 2, 1}, {1, 2, 3}, 0.5,
                      SmoothErrorKind::Interpolation,
                      "Given knots are not sorted. From index 2 to 3 we found decreasing "
                      "values."}),
    [](const auto& info) { return std::string(info.param.name); });

// NaN in x (with a step given) and an infinite step must both be rejected. A NaN width is accepted
// and still yields one value per point.
TEST(Smooth, HostileValuesFailOrPassThroughWithoutCrashing) {
    const Vector x = vec({0, 1, 2, 3});
    const Vector y = vec({1, 2, 3, 4});
    EXPECT_FALSE(smooth(vec({0, kNaN, 2, 3}), y, std::nullopt, std::nullopt, 0.5, std::nullopt,
                        SmoothKernel::Lorentzian)
                     .has_value());
    EXPECT_FALSE(smooth(x, y, std::nullopt, std::nullopt, std::numeric_limits<double>::infinity(),
                        std::nullopt, SmoothKernel::Gaussian)
                     .has_value());
    auto nan_width = smooth(x, y, kNaN, std::nullopt, std::nullopt, std::nullopt,
                            SmoothKernel::Lorentzian);
    ASSERT_TRUE(nan_width.has_value());
    EXPECT_EQ(nan_width->size(), 4);
}

}  // namespace
