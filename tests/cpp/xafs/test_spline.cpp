/*
 * Tests the B-spline routines: basis values checked against the textbook recursion, the
 * coefficient Jacobian and evaluation, how splev_jacobian treats points past the knots, not-a-knot
 * cubic knot vectors, interpolation and cubic resampling. reference_basis and clamped_knots give
 * an independent check for degrees 0 to 5. The other tests compare with exact polynomials or with
 * other library calls, and pin the exact failure messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "xafs/spline.h"

using namespace xafs;

namespace {

// Both overloads wrap existing data as read-only spans without copying, so a span is valid only
// while its source lives.
std::span<const double> sp(const std::vector<double>& v) { return {v.data(), v.size()}; }
std::span<const double> sp(const Vector& v) {
    return {v.data(), static_cast<std::size_t>(v.size())};
}

std::vector<double> to_std(const Vector& v) { return {v.data(), v.data() + v.size()}; }

// Textbook recursive definition of B_{i,p}(x) on the half-open spans, with the
// last nonempty span closed so that the right end of the knot range is covered.
double reference_basis(const std::vector<double>& t, int i, int p, double x) {
    // At degree 0, B is the indicator of the half-open span [t[i], t[i+1]).
    if (p == 0) {
        const double last = t.back();
        if (t[i] <= x && x < t[i + 1]) return 1.0;
        // Closed right end: the last nonempty span owns x == last knot.
        if (x == last && t[i + 1] == last && t[i] < last) return 1.0;
        return 0.0;
    }
    // Each term of the recursion is divided by a knot difference. At a repeated knot that
    // difference is zero, so the term is left at 0 instead of forming 0/0.
    double a = 0.0, b = 0.0;
    const double d1 = t[i + p] - t[i];
    const double d2 = t[i + p + 1] - t[i + 1];
    if (d1 != 0.0) a = (x - t[i]) / d1 * reference_basis(t, i, p - 1, x);
    if (d2 != 0.0) b = (t[i + p + 1] - x) / d2 * reference_basis(t, i + 1, p - 1, x);
    return a + b;
}

// Clamped knot vector of degree p with a few interior knots, one repeated.
std::vector<double> clamped_knots(int p) {
    // For p = 3 this gives 0,0,0,0, 0.7, 1.3, 1.3, 2.9, 4.0, 5,5,5,5: that is 13 knots and 13 - 3
    // - 1 = 9 basis functions.
    std::vector<double> t(p + 1, 0.0);
    for (double v : {0.7, 1.3, 1.3, 2.9, 4.0}) t.push_back(v);
    t.insert(t.end(), p + 1, 5.0);
    return t;
}

// --- basis -----------------------------------------------------------------

class BasisByDegree : public ::testing::TestWithParam<int> {};

TEST_P(BasisByDegree, MatchesRecursiveDefinitionAndSumsToOne) {
    const int p = GetParam();
    const auto t = clamped_knots(p);
    const int nbasis = static_cast<int>(t.size()) - p - 1;
    // A step of 1/16 is exact in binary, so x reaches 5.0 exactly and the closed right end is
    // tested.
    for (double x = 0.0; x <= 5.0; x += 0.0625) {
        // basis returns the p+1 possibly nonzero values starting at function b.first. The inner
        // loop maps each j to its offset r and expects zero outside that block.
        const auto b = spline::basis(sp(t), p, false, x);
        double sum = 0.0;
        for (int r = 0; r <= p; ++r) sum += b.values[r];
        EXPECT_NEAR(sum, 1.0, 1e-13) << "x=" << x;
        for (int j = 0; j < nbasis; ++j) {
            const int r = j - static_cast<int>(b.first);
            const double got = (r >= 0 && r <= p) ? b.values[r] : 0.0;
            EXPECT_NEAR(got, reference_basis(t, j, p, x), 1e-13) << "x=" << x << " j=" << j;
        }
    }
    // At the last knot the last basis function is 1.
    const auto end = spline::basis(sp(t), p, false, 5.0);
    // At the last knot the owning span is the last nonempty one, so the block ends at basis
    // function nbasis - 1, which equals 1 there.
    EXPECT_EQ(end.first + p, static_cast<std::size_t>(nbasis - 1));
    EXPECT_NEAR(end.values[p], 1.0, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Degrees, BasisByDegree, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST(SplineBasis, InputOutsideItsDomainGivesZerosInsteadOfReadingPastTheKnots) {
    const std::vector<double> few = {0, 0, 1, 1};  // fewer than 2(p+1) knots for p = 3
    // Case a has 4 knots, fewer than the 8 a cubic needs. Case b asks for degree 6 on knots built
    // for degree 5. Both must give all zeros. A NaN x falls to block 0 with NaN values.
    const auto a = spline::basis(sp(few), 3, true, 0.5);
    const auto b = spline::basis(clamped_knots(5), 6, false, 0.5);
    for (double v : a.values) EXPECT_EQ(v, 0.0);
    for (double v : b.values) EXPECT_EQ(v, 0.0);
    const auto nan_x = spline::basis(clamped_knots(3), 3, true,
                                     std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan_x.first, 0u);
    EXPECT_TRUE(std::isnan(nan_x.values[0]));
}

// --- Jacobian and evaluation -------------------------------------------------

TEST(SplineJacobian, ProductWithCoefficientsIsTheSplineAndRowsAreSparse) {
    const auto t = clamped_knots(3);
    // A cubic on these knots has 9 coefficients. The x values run past both ends, so each clamp
    // setting is exercised outside the knot range.
    const std::size_t n = t.size() - 4;
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = std::sin(1.0 + 0.7 * static_cast<double>(i));
    std::vector<double> x;
    for (double v = -0.5; v <= 5.5; v += 0.1) x.push_back(v);

    for (bool clamp : {false, true}) {
        const Eigen::MatrixXd J = spline::coefficient_jacobian(sp(t), n, 3, sp(x), clamp);
        const Vector s = spline::evaluate(sp(t), sp(c), 3, sp(x), clamp);
        const Vector Jc = J * Eigen::Map<const Vector>(c.data(), static_cast<Eigen::Index>(n));
        // J times c must equal evaluate within 1e-13, and each row has at most p+1 = 4 nonzeros.
        EXPECT_LT((Jc - s).cwiseAbs().maxCoeff(), 1e-13);
        for (Eigen::Index i = 0; i < J.rows(); ++i)
            EXPECT_LE((J.row(i).array() != 0.0).count(), 4);
    }
}

TEST(SplineJacobian, MissingTrailingCoefficientsCountAsZeroAndColumnsAreCut) {
    const auto t = clamped_knots(3);
    const std::vector<double> x = {0.2, 2.0, 4.9};
    const std::vector<double> short_c = {1.0, 2.0, 3.0};
    std::vector<double> padded(t.size() - 4, 0.0);
    std::copy(short_c.begin(), short_c.end(), padded.begin());
    // Three coefficients must evaluate exactly like nine with six trailing zeros. Asking for 3
    // coefficients gives a 3-column Jacobian.
    const Vector a = spline::evaluate(sp(t), sp(short_c), 3, sp(x), false);
    const Vector b = spline::evaluate(sp(t), sp(padded), 3, sp(x), false);
    EXPECT_EQ(to_std(a), to_std(b));
    const Eigen::MatrixXd J = spline::coefficient_jacobian(sp(t), 3, 3, sp(x), false);
    EXPECT_EQ(J.cols(), 3);
}

TEST(SplevJacobian, ClampedModeGivesTheEndRowBeyondTheKnotsOthersExtrapolate) {
    const auto t = clamped_knots(3);
    const std::vector<double> c(t.size() - 4, 0.0);
    const std::vector<double> x = {-1.0, 0.0, 5.0, 7.5};
    // With the last argument 3, rows beyond the knots copy the end rows: x = -1 matches 0 and 7.5
    // matches 5. With 0, the row at 7.5 extrapolates the end polynomial instead.
    const Eigen::MatrixXd clamped = splev_jacobian(sp(t), sp(c), 3, sp(x), 3);
    EXPECT_EQ(clamped.rows(), 4);
    EXPECT_EQ(clamped.cols(), static_cast<Eigen::Index>(c.size()));
    EXPECT_EQ(clamped.row(0), clamped.row(1));
    EXPECT_EQ(clamped.row(3), clamped.row(2));
    const Eigen::MatrixXd free = splev_jacobian(sp(t), sp(c), 3, sp(x), 0);
    EXPECT_NE(free.row(3), free.row(2));
    EXPECT_NEAR(free.row(3).sum(), 1.0, 1e-12);  // the end polynomial still sums to one
}

// --- cubic knots ---------------------------------------------------------------

struct KnotCase {
    // Data positions, and the knot vector expected from them.
    std::vector<double> x;
    std::vector<double> knots;  // empty: failure expected
};

class CubicKnots : public ::testing::TestWithParam<KnotCase> {};

TEST_P(CubicKnots, NotAKnotClampedVector) {
    const auto& c = GetParam();
    const auto r = spline::cubic_knots(sp(c.x));
    if (c.knots.empty()) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "cubic knots require at least four finite, strictly increasing points");
    } else {
        ASSERT_TRUE(r);
        EXPECT_EQ(to_std(*r), c.knots);
    }
}

// Four points give only the clamped ends. Six points give interior knots 2 and 3, taken from x[2]
// to x[n-3]. A repeated x, three points, or an infinite x must fail with the shared message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CubicKnots,
    ::testing::Values(KnotCase{{0, 1, 2, 3}, {0, 0, 0, 0, 3, 3, 3, 3}},
                      KnotCase{{0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 2, 3, 5, 5, 5, 5}},
                      KnotCase{{0, 1, 1, 2}, {}}, KnotCase{{0, 1, 2}, {}},
                      KnotCase{{0, 1, std::numeric_limits<double>::infinity(), 5}, {}}));

// --- interpolation ------------------------------------------------------------

struct InterpFailure {
    std::vector<double> x, y;
    int degree;
    const char* message;
};

class InterpolateFailure : public ::testing::TestWithParam<InterpFailure> {};

TEST_P(InterpolateFailure, Message) {
    const auto& c = GetParam();
    // The wrong-length, mismatched-length, repeated-x and NaN-y cases each expect their exact
    // message.
    const auto r = spline::interpolate(sp(c.x), sp(c.y), c.degree);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, InterpolateFailure,
    ::testing::Values(
        InterpFailure{{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, 2,
                      "spline degree 2 requires matching arrays with more than 2 points"},
        InterpFailure{{0, 1, 2}, {0, 1, 2}, 3,
                      "spline degree 3 requires matching arrays with more than 3 points"},
        InterpFailure{{0, 1, 2, 3}, {0, 1, 2}, 1,
                      "spline degree 1 requires matching arrays with more than 1 points"},
        InterpFailure{{0, 1, 1, 3}, {0, 1, 2, 3}, 3,
                      "spline inputs must be finite with strictly increasing coordinates"},
        InterpFailure{{0, 1, 2, 3}, {0, kNaN, 2, 3}, 1,
                      "spline inputs must be finite with strictly increasing coordinates"}));

TEST(SplineInterpolate, LinearKnotsAndCoefficients) {
    const std::vector<double> x = {0, 1, 2}, y = {4, -1, 7};
    // The knots are x with each end doubled. The coefficients are y plus 2 trailing zeros, giving
    // coefficients and knots the same length.
    const auto r = spline::interpolate(sp(x), sp(y), 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(to_std(r->knots), (std::vector<double>{0, 0, 1, 2, 2}));
    EXPECT_EQ(to_std(r->coefficients), (std::vector<double>{4, -1, 7, 0, 0}));
}

TEST(SplineInterpolate, CubicPassesThroughDataAndReproducesCubics) {
    // Seed 7 fixes the uneven steps between 0.2 and 1.5 for the 12 positions.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(0.2, 1.5);
    std::vector<double> x = {0.0};
    for (int i = 0; i < 11; ++i) x.push_back(x.back() + step(rng));
    auto cubic = [](double v) { return 1.5 - 0.3 * v + 0.25 * v * v - 0.02 * v * v * v; };
    std::vector<double> y;
    for (double v : x) y.push_back(cubic(v));

    const auto r = spline::interpolate(sp(x), sp(y), 3);
    ASSERT_TRUE(r);
    // As in the linear case, the coefficients are padded to the knot count with p+1 = 4 zeros.
    EXPECT_EQ(r->coefficients.size(), r->knots.size());
    EXPECT_EQ(r->coefficients.tail(4), Vector::Zero(4));
    std::vector<double> u;
    for (double v = x.front(); v <= x.back(); v += 0.05) u.push_back(v);
    const Vector at_x = spline::evaluate(sp(r->knots), sp(r->coefficients), 3, sp(x), false);
    const Vector at_u = spline::evaluate(sp(r->knots), sp(r->coefficients), 3, sp(u), false);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(at_x[i], y[i], 1e-12);
    // A cubic spline holds a cubic exactly, so points between the samples must match within 1e-12
    // too.
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(at_u[i], cubic(u[i]), 1e-12);
}

// --- cubic resampling ---------------------------------------------------------

TEST(CubicResample, ReproducesCubicsInsideAndOutsideTheDataRange) {
    const std::vector<double> x = {0.0, 0.3, 1.1, 1.5, 2.6, 3.0, 4.2};
    auto cubic = [](double v) { return -2.0 + v - 0.5 * v * v + 0.125 * v * v * v; };
    std::vector<double> y;
    for (double v : x) y.push_back(cubic(v));
    // -1 and 5.5 lie outside [0, 4.2], so the end pieces must extend the same cubic.
    const std::vector<double> u = {-1.0, 0.0, 0.05, 1.1, 2.0, 4.2, 5.5};
    const auto r = spline::cubic_resample(sp(x), sp(y), sp(u));
    ASSERT_TRUE(r);
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_NEAR((*r)[i], cubic(u[i]), 1e-12);
}

// Queries in any order, repeated or on the samples, give the values the
// ascending queries give.
TEST(CubicResample, QueryOrderDoesNotMatter) {
    const std::vector<double> x = {0.0, 0.3, 1.1, 1.5, 2.6, 3.0, 4.2};
    const std::vector<double> y = {1.0, -0.5, 0.25, 2.0, 0.0, 1.5, -1.0};
    const std::vector<double> ascending = {-1.0, 0.0, 0.3, 0.3, 0.7, 1.5, 2.9, 4.2, 6.0};
    const std::vector<double> shuffled = {2.9, 0.3, 6.0, -1.0, 1.5, 0.0, 4.2, 0.7, 0.3};
    const auto a = spline::cubic_resample(sp(x), sp(y), sp(ascending));
    const auto s = spline::cubic_resample(sp(x), sp(y), sp(shuffled));
    ASSERT_TRUE(a && s);
    for (std::size_t i = 0; i < shuffled.size(); ++i) {
        // Each shuffled query is found in the ascending list and the values are compared exactly,
        // so the order of queries must not change even the rounding.
        const auto at = std::find(ascending.begin(), ascending.end(), shuffled[i]) - ascending.begin();
        EXPECT_EQ((*s)[static_cast<Eigen::Index>(i)], (*a)[at]) << shuffled[i];
    }
}

TEST(CubicResample, FourPointsAreOneCubic) {
    // Four points give the single interpolating cubic, here v³. So 3 gives 27, and extrapolating
    // to 10 gives 1000.
    const std::vector<double> x = {1, 2, 4, 8}, y = {1, 8, 64, 512};  // v³
    const std::vector<double> u = {3.0, 10.0};
    const auto r = spline::cubic_resample(sp(x), sp(y), sp(u));
    ASSERT_TRUE(r);
    EXPECT_NEAR((*r)[0], 27.0, 1e-11);
    EXPECT_NEAR((*r)[1], 1000.0, 1e-9);
}

TEST(CubicResample, Failures) {
    const std::string input =
        "cubic interpolation requires at least four finite, strictly increasing points and "
        "matching values";
    const std::vector<double> x = {0, 1, 2, 3}, y = {0, 1, 0, 1}, u = {0.5};
    const std::vector<double> bad_u = {kNaN};
    const std::vector<double> short_x = {0, 1, 2}, flat_x = {0, 1, 1, 3};
    // Too few points, a repeated x, y shorter than x and a NaN query all share the input message.
    EXPECT_EQ(spline::cubic_resample(sp(short_x), sp(short_x), sp(u)).error(), input);
    EXPECT_EQ(spline::cubic_resample(sp(flat_x), sp(y), sp(u)).error(), input);
    EXPECT_EQ(spline::cubic_resample(sp(x), sp(short_x), sp(u)).error(), input);
    EXPECT_EQ(spline::cubic_resample(sp(x), sp(y), sp(bad_u)).error(), input);
    // Finite but overflowing values.
    const std::vector<double> huge = {0, 1.7e308, -1.7e308, 1.7e308};
    // Values near the double limit on a 1e-3 spacing are finite in, but the result is not, which
    // has a message of its own.
    const std::vector<double> tight = {0, 1e-3, 2e-3, 3e-3};
    EXPECT_EQ(spline::cubic_resample(sp(tight), sp(huge), sp(u)).error(),
              "cubic interpolation produced non-finite values");
}

}  // namespace
