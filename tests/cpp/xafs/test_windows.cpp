// Fourier windows and the Bessel function behind the Kaiser-Bessel shape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "xafs/bessel_i0.h"
#include "xafs/window.h"

using namespace xafs;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

// x[i] = 0.05·i for i = 0..400 (0 to 20).
Vector reference_axis() {
    // Sample i sits at x = i/20, so x = 1.5 is index 30, x = 8.5 is index 170 and x = 15.5 is
    // index 310; the tests read window edges and centres off this mapping.
    Vector x(401);
    for (Eigen::Index i = 0; i < x.size(); ++i) x[i] = 0.05 * static_cast<double>(i);
    return x;
}

// A failed ftwindow is recorded with EXPECT, not ASSERT, so the calling test keeps running; in
// that case the result is an empty vector.
Vector window_on(const Vector& x, double xmin, double xmax, std::optional<double> dx,
                 std::optional<double> dx2, std::optional<FTWindow> shape) {
    auto w = ftwindow(x, xmin, xmax, dx, dx2, shape);
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().to_string());
    return w ? *w : Vector();
}

// Squared sine and cosine give the reference shapes of the Hanning-type tapers below.
double sin2(double v) { return std::sin(v) * std::sin(v); }
double cos2(double v) { return std::cos(v) * std::cos(v); }

// --- bessel_i0 -----------------------------------------------------------------

TEST(BesselI0, MatchesTheSeriesDefinitionOverBothBranches) {
    EXPECT_EQ(bessel_i0(0.0), 1.0);
    // The points straddle 8, where the implementation changes branch, and reach 500, where I0 is
    // far above 1. Comparing the ratio to 1 keeps the tolerance relative at every magnitude.
    for (double v : {1e-8, 0.3, 1.0, 2.5, 5.0, 7.99, 8.0, 8.01, 12.0, 30.0, 100.0, 500.0}) {
        // std::cyl_bessel_i is an independent reference from the standard library's special
        // functions.
        EXPECT_NEAR(bessel_i0(v) / std::cyl_bessel_i(0.0, v), 1.0, 2e-15) << v;
        // I0 is even, so negating the argument must give the identical double.
        EXPECT_EQ(bessel_i0(-v), bessel_i0(v)) << v;
    }
}

TEST(BesselI0, BranchesMeetContinuouslyAtEight) {
    // nextafter gives the adjacent doubles on either side of 8, so any jump between the two
    // branches shows up in the ratio.
    const double below = bessel_i0(std::nextafter(8.0, 0.0));
    const double above = bessel_i0(std::nextafter(8.0, 9.0));
    EXPECT_NEAR(above / below, 1.0, 1e-14);
}

TEST(BesselI0, NonFiniteArguments) {
    EXPECT_TRUE(std::isnan(bessel_i0(std::nan(""))));
    // I0(800) grows like e^800, which is beyond the largest double, so the result must overflow to
    // +infinity.
    EXPECT_EQ(bessel_i0(800.0), kInf);
}

TEST(BesselI0, BatchEqualsScalarBitForBit) {
    // Blocks entirely below 8, entirely above 8, mixed, with NaN, and a tail
    // that does not fill a block; evaluated into a separate array and in place.
    std::vector<double> v;
    // Each group has 16 samples. This group lies wholly below 8 and the next wholly at or above 8.
    for (int i = 0; i < 16; ++i) v.push_back(0.37 * i);
    for (int i = 0; i < 16; ++i) v.push_back(8.0 + 3.1 * i);
    // Signs alternate and magnitudes run from 6.0 to 12.0, so one group mixes both branches and
    // negative arguments.
    for (int i = 0; i < 16; ++i) v.push_back((i % 2 ? -1.0 : 1.0) * (6.0 + 0.4 * i));
    // The seven extra values bring the total to 55, leaving a short tail after the three full
    // groups.
    v.insert(v.end(), {std::nan(""), 8.0, -8.0, 1e-300, 700.0, 0.0, -3.0});
    std::vector<double> out(v.size());
    bessel_i0(v, out);
    std::vector<double> in_place = v;
    // Passing one array as both input and output checks that the batch call tolerates aliasing.
    bessel_i0(in_place, in_place);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double expected = bessel_i0(v[i]);
        // NaN never compares equal, so NaN results are checked with isnan instead of EXPECT_EQ.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(out[i]) && std::isnan(in_place[i])) << i;
        } else {
            EXPECT_EQ(out[i], expected) << i;
            EXPECT_EQ(in_place[i], expected) << i;
        }
    }
}

// --- ftwindow: sizes and defaults ---------------------------------------------

TEST(FTWindow, EmptyAndSingleSampleAxes) {
    // An empty axis gives an empty window, not an error.
    auto empty = ftwindow(Vector(), 2.0, 15.0, 1.0, 1.0, FTWindow::Hanning);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0);
    // One sample is always [1], whatever the parameters (even hostile ones).
    auto single = ftwindow(Vector::Constant(1, 3.0), 1e300, -1e300, std::nan(""), -5.0,
                           FTWindow::KaiserBessel);
    ASSERT_TRUE(single);
    ASSERT_EQ(single->size(), 1);
    EXPECT_EQ((*single)[0], 1.0);
}

TEST(FTWindow, AbsentShapeIsHanningAndAbsentDx2IsDx) {
    const Vector x = reference_axis();
    const Vector hanning = window_on(x, 2.0, 15.0, 1.5, 1.5, FTWindow::Hanning);
    // The comparisons here are exact, so the defaults must follow the same arithmetic path as the
    // explicit values.
    EXPECT_EQ(window_on(x, 2.0, 15.0, 1.5, std::nullopt, std::nullopt), hanning);
    // Absent dx is 1.
    EXPECT_EQ(window_on(x, 2.0, 15.0, std::nullopt, std::nullopt, std::nullopt),
              window_on(x, 2.0, 15.0, 1.0, 1.0, FTWindow::Hanning));
}

TEST(FTWindow, AbsentLimitsSpanTheAxis) {
    const Vector x = reference_axis();
    auto w = ftwindow(x, std::nullopt, std::nullopt, 1.0, 1.0, FTWindow::Hanning);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, window_on(x, 0.0, 20.0, 1.0, 1.0, FTWindow::Hanning));
    // Without limits the window spans 0 to 20, and index 200 (x = 10) lies inside the plateau.
    EXPECT_EQ((*w)[200], 1.0);
}

// --- ftwindow: shapes at their defining points --------------------------------

TEST(FTWindow, HanningTapersBetweenSampleEdges) {
    const Vector x = reference_axis();
    const Vector w = window_on(x, 2.0, 15.0, 1.0, 1.0, FTWindow::Hanning);
    // Index edges 30, 50, 290, 310, i.e. X1..X4 = 1.5, 2.5, 14.5, 15.5.
    for (int i = 0; i <= 30; ++i) EXPECT_EQ(w[i], 0.0) << i;
    // 0.0062 is sin²(0.05·π/2), one grid step into a one-unit taper, and 0.9938 is its mirror one
    // step before the plateau.
    EXPECT_NEAR(w[31], 0.0062, 5e-5);  // x = 1.55
    EXPECT_NEAR(w[49], 0.9938, 5e-5);  // x = 2.45
    for (int i = 31; i < 50; ++i) {
        // With dx = 1 the taper rises over one unit from X1 = 1.5, so the sin² phase reaches π/2
        // at x = 2.5.
        EXPECT_NEAR(w[i], sin2((x[i] - 1.5) * kPi / 2.0), 1e-14) << i;
        EXPECT_GT(w[i], w[i - 1]);
    }
    for (int i = 50; i <= 290; ++i) EXPECT_EQ(w[i], 1.0) << i;
    for (int i = 291; i <= 310; ++i) {
        EXPECT_NEAR(w[i], cos2((x[i] - 14.5) * kPi / 2.0), 1e-14) << i;
        EXPECT_LT(w[i], w[i - 1]);
    }
    // At x = 15.5 the cosine of the rounded π/2 is about 6e-17, so the weight is about 4e-33
    // rather than exactly zero.
    EXPECT_LT(w[310], 1e-30);
    for (int i = 311; i <= 400; ++i) EXPECT_EQ(w[i], 0.0) << i;
}

TEST(FTWindow, ParzenAndWelchTaperEnds) {
    const Vector x = reference_axis();
    const Vector parzen = window_on(x, 2.0, 15.0, 1.0, 1.0, FTWindow::Parzen);
    EXPECT_EQ(parzen[30], 0.0);
    // Index 40 is x = 2.0, halfway up the rising taper; index 300 is halfway down the falling one.
    EXPECT_NEAR(parzen[40], 0.5, 1e-12);
    EXPECT_EQ(parzen[50], 1.0);
    EXPECT_EQ(parzen[290], 1.0);
    EXPECT_NEAR(parzen[300], 0.5, 1e-12);
    EXPECT_NEAR(parzen[310], 0.0, 1e-12);
    EXPECT_EQ(parzen[311], 0.0);

    const Vector welch = window_on(x, 2.0, 15.0, 1.0, 1.0, FTWindow::Welch);
    EXPECT_NEAR(welch[30], 0.0, 1e-12);
    // 0.75 equals 1 − 0.5², the weight halfway through the taper.
    EXPECT_NEAR(welch[40], 0.75, 1e-12);
    EXPECT_EQ(welch[50], 1.0);
    EXPECT_EQ(welch[290], 1.0);
    EXPECT_NEAR(welch[300], 0.75, 1e-12);
    EXPECT_NEAR(welch[310], 0.0, 1e-12);
    EXPECT_EQ(welch[29], 0.0);
}

TEST(FTWindow, SineHasNoFlatTop) {
    const Vector x = reference_axis();
    const Vector w = window_on(x, 2.0, 15.0, 1.0, 1.0, FTWindow::Sine);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(w[i], 0.0) << i;
    for (int i = 30; i <= 310; ++i)
        EXPECT_NEAR(w[i], std::sin(kPi * (15.5 - x[i]) / 14.0), 1e-12) << i;
    for (int i = 311; i <= 400; ++i) EXPECT_EQ(w[i], 0.0) << i;
    EXPECT_NEAR(w.maxCoeff(), 1.0, 1e-12);  // only at the centre 8.5
    // At x = 2.5 the weight is sin(π/14), about 0.22, whereas the other shapes are already flat
    // there.
    EXPECT_LT(w[50], 0.5);
}

TEST(FTWindow, FHanningTapersAreFractionsOfTheInterval) {
    const Vector x = reference_axis();
    // dx = dx2 = 0.5: X1..X4 = 1.75, 5.0, 12.0, 15.25 (a quarter of the interval each).
    const Vector w = window_on(x, 2.0, 15.0, 0.5, 0.5, FTWindow::FHanning);
    for (int i = 0; i <= 35; ++i) EXPECT_EQ(w[i], 0.0) << i;
    // Each taper width is dx·(xmax − xmin)/2 = 0.5·13/2 = 3.25, so the phase reaches π/2 at x =
    // 5.0, index 100.
    for (int i = 36; i < 100; ++i) EXPECT_NEAR(w[i], sin2((x[i] - 1.75) * kPi / 2.0 / 3.25), 1e-12);
    for (int i = 100; i <= 240; ++i) EXPECT_EQ(w[i], 1.0) << i;
    for (int i = 241; i <= 305; ++i) EXPECT_NEAR(w[i], cos2((x[i] - 12.0) * kPi / 2.0 / 3.25), 1e-12);
    for (int i = 306; i <= 400; ++i) EXPECT_EQ(w[i], 0.0) << i;
}

TEST(FTWindow, FHanningClampsOnlyTheHighFraction) {
    const Vector x = reference_axis();
    // dx stays 2, dx2 becomes 1: edges 1.0, 14.0, 9.5, 16.0, no flat top, and
    // the high taper overwrites samples 190..280 of the low taper.
    const Vector w = window_on(x, 2.0, 15.0, 2.0, 2.0, FTWindow::FHanning);
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(w[i], 0.0) << i;
    // The low taper width is 2·13/2 = 13, running from 1.0 to 14.0.
    for (int i = 21; i < 190; ++i) EXPECT_NEAR(w[i], sin2((x[i] - 1.0) * kPi / 2.0 / 13.0), 1e-12);
    // The clamped dx2 = 1 gives a width of 6.5, from 9.5 to 16.0, so the falling taper begins
    // before the rising one has finished.
    for (int i = 190; i <= 320; ++i) EXPECT_NEAR(w[i], cos2((x[i] - 9.5) * kPi / 2.0 / 6.5), 1e-12);
    for (int i = 321; i <= 400; ++i) EXPECT_EQ(w[i], 0.0) << i;
    // With no plateau the peak can only approach 1, so one rounding step above 1 is allowed.
    EXPECT_LT(w.maxCoeff(), 1.0 + 1e-15);
}

TEST(FTWindow, GaussianPeaksAtTheCentreAndIsPositive) {
    const Vector x = reference_axis();
    const Vector w = window_on(x, 2.0, 15.0, 1.0, 1.0, FTWindow::Gaussian);
    // At the centre the exponent is zero, so the weight is exactly 1.
    EXPECT_EQ(w[170], 1.0);  // c = (1.5 + 15.5)/2 = 8.5
    // Even at x = 0, 8.5 units from the centre with dx = 1, the weight exp(−36.125) is tiny but
    // still positive.
    EXPECT_GT(w.minCoeff(), 0.0);
    // x = 9.5 is one unit from the centre, and exp(−0.5) is the Gaussian value at one dx.
    EXPECT_NEAR(w[190], std::exp(-0.5), 1e-12);  // one dx from the centre
}

TEST(FTWindow, KaiserBesselIsOneAtTheCentreAndZeroOutside) {
    const Vector x = reference_axis();
    // For β = 9 the low edge clamps to 0 and X4 = 19.5, so the centre is 9.75, at index 195.
    for (double beta : {1.0, 3.0, 9.0}) {
        const Vector w = window_on(x, 2.0, 15.0, beta, beta, FTWindow::KaiserBessel);
        // Sample edges X1 = max(0, 2 − β/2), X4 = min(20, 15 + β/2) (all on the grid here).
        const double x1 = std::max(0.0, 2.0 - beta / 2.0);
        const double x4 = std::min(20.0, 15.0 + beta / 2.0);
        const double centre = (x1 + x4) / 2.0;
        EXPECT_NEAR(w[std::lround(centre / 0.05)], 1.0, 1e-12) << beta;
        for (Eigen::Index i = 0; i < x.size(); ++i) {
            const double d = (x[i] - centre) / ((x4 - x1) / 2.0);
            // The samples at d = ±1 land on the edges up to rounding, so a small tolerance sends
            // them to the zero check.
            if (std::fabs(d) >= 1.0 - 1e-12) {
                EXPECT_EQ(w[i], 0.0) << beta << " " << i;
                continue;
            }
            // The shape subtracts 1 and divides by I0(β) − 1, which makes it exactly 1 at d = 0
            // and 0 at |d| = 1.
            const double expected = (std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - d * d)) - 1.0) /
                                    (std::cyl_bessel_i(0.0, beta) - 1.0);
            EXPECT_NEAR(w[i], expected, 1e-12) << beta << " " << i;
        }
    }
}

TEST(FTWindow, NonUniformAxisIsIndexedAsIfUniform) {
    // The index arithmetic takes the mean spacing: on a stretched axis the
    // plateau starts at the index a uniform axis would give.
    Vector x = reference_axis();
    // The endpoints 0 and 20 stay fixed, so the mean spacing is still 0.05. Sample 50 moves to x =
    // 0.3125, yet it still opens the plateau.
    for (Eigen::Index i = 0; i < x.size(); ++i) x[i] = 20.0 * std::pow(x[i] / 20.0, 2.0);
    auto w = ftwindow(x, 2.0, 15.0, 1.0, 1.0, FTWindow::Parzen);
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)[50], 1.0);
    EXPECT_LT((*w)[49], 1.0);
}

// --- ftwindow: requests with no valid sample range -----------------------------

struct BadWindowRequest {
    const char* what;
    double xmin, xmax, dx, dx2;
};

// gtest calls PrintTo to describe a failing parameter, so failures name the request instead of
// dumping raw bytes.
void PrintTo(const BadWindowRequest& c, std::ostream* os) { *os << c.what; }

class FTWindowOutsideAxis
    : public ::testing::TestWithParam<std::tuple<BadWindowRequest, FTWindow>> {};

TEST_P(FTWindowOutsideAxis, IsAnInvalidWindowError) {
    const auto& [req, shape] = GetParam();
    auto w = ftwindow(reference_axis(), req.xmin, req.xmax, req.dx, req.dx2, shape);
    ASSERT_FALSE(w) << req.what;
    EXPECT_EQ(w.error().kind(), FFTErrorKind::InvalidWindow);
    // rfind with a start position of 0 matches only at the start, so this checks that the message
    // begins with the prefix.
    EXPECT_EQ(w.error().to_string().rfind("invalid FFT window: ", 0), 0u) << w.error().to_string();
}

// Combine crosses the ten requests with the seven shapes, giving 70 cases.
INSTANTIATE_TEST_SUITE_P(
    Requests, FTWindowOutsideAxis,
    ::testing::Combine(
        ::testing::Values(
            BadWindowRequest{"interval beyond the last sample", 25.0, 30.0, 1.0, 1.0},
            BadWindowRequest{"start just past the end", 20.6, 30.0, 0.0, 0.0},
            BadWindowRequest{"upper limit below dx2/2", -5.0, 0.2, 1.0, 1.0},
            BadWindowRequest{"interval below the first sample", -30.0, -25.0, 1.0, 1.0},
            BadWindowRequest{"huge low taper", 2.0, 15.0, 1e300, 1.0},
            BadWindowRequest{"huge negative high taper", 2.0, 15.0, 1.0, -1e300},
            BadWindowRequest{"limits past the 32-bit index range", 1e12, 2e12, 1.0, 1.0},
            BadWindowRequest{"limits past the negative 32-bit range", -2e12, -1e12, 1.0, 1.0},
            BadWindowRequest{"infinite limits", kInf, kInf, 1.0, 1.0},
            BadWindowRequest{"most negative limits", -std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(), 1.0, 1.0}),
        ::testing::Values(FTWindow::Hanning, FTWindow::Parzen, FTWindow::Welch, FTWindow::Gaussian,
                          FTWindow::Sine, FTWindow::KaiserBessel, FTWindow::FHanning)),
    [](const auto& info) {
        // Shape name plus the combination index gives each case a unique test name.
        std::string label = std::string(name(std::get<1>(info.param))) + "_" +
                            std::to_string(info.index);
        return label;
    });

TEST(FTWindow, DegenerateButInRangeRequestsStayWithinTheAxis) {
    // Settings that squeeze the window to a sample or two still produce a
    // full-length vector of finite-or-NaN weights without touching memory
    // outside the axis.
    const Vector x = reference_axis();
    const double nan = std::nan("");
    for (FTWindow shape : {FTWindow::Hanning, FTWindow::Parzen, FTWindow::Welch, FTWindow::Gaussian,
                           FTWindow::Sine, FTWindow::KaiserBessel, FTWindow::FHanning}) {
        // The tuples cover a one-step interval at each end, a zero-width interval, NaN everywhere,
        // and a negative taper larger than the axis.
        for (auto [lo, hi, dx] : {std::tuple{0.0, 0.05, 0.0}, std::tuple{19.95, 20.0, 0.0},
                                  std::tuple{5.0, 5.0, 0.0}, std::tuple{nan, nan, nan},
                                  std::tuple{2.0, 15.0, -40.0}}) {
            auto w = ftwindow(x, lo, hi, dx, dx, shape);
            // Either outcome passes: a window of full length, or a typed InvalidWindow error.
            if (w) EXPECT_EQ(w->size(), x.size());
            else EXPECT_EQ(w.error().kind(), FFTErrorKind::InvalidWindow);
        }
    }
}

}  // namespace
