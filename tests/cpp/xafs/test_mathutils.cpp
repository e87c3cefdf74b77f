/*
 * Unit tests for the numeric helpers: piecewise-linear interpolation with clamping and typed
 * errors, differences and gradient, stable argsort, the sortedness check, nearest-index search and
 * the Lorentzian, Gaussian and Voigt profiles. Inputs are written as std::vector and copied into
 * Eigen vectors with vec. Results are copied back with std_vec so that whole arrays can be
 * compared with one EXPECT_EQ. Each parameterised suite pairs an input with the exact error kind
 * and display text it must produce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "xafs/interpolate.h"
#include "xafs/mathutils.h"

using namespace xafs;

namespace {

// NaN probes how each helper treats a non-finite query, knot or width.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Machine epsilon is the floor the profiles apply to a zero or NaN width, so it is used to build
// the expected peak heights.
const double kEps = std::numeric_limits<double>::epsilon();

// Map only views v's buffer; converting it to the returned Vector copies the data, so the result
// does not depend on the local v.
Vector vec(std::vector<double> v) {
    return Eigen::Map<Vector>(v.data(), static_cast<Eigen::Index>(v.size()));
}
std::vector<double> std_vec(const Vector& v) { return {v.data(), v.data() + v.size()}; }

// --- interpolate --------------------------------------------------------------

TEST(Interpolate, ClampsQueriesOutsideTheSamples) {
    const std::vector<double> x{1, 2, 3}, y{10, 20, 30};
    // Worked: 0 lies below the first knot and clamps to 10; 1.5 is halfway between knots 1 and 2,
    // giving 15; 4 lies above the last knot and clamps to 30.
    auto r = MathUtils::interpolate(vec({0, 1.5, 4}), x, y);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(std_vec(*r), (std::vector<double>{10, 15, 30}));
}

// One rejected input: knots x, values y, the expected error kind and its exact message. The query
// is always 1.5.
struct InterpolationFailure {
    std::vector<double> x, y;
    InterpolationError::Kind kind;
    const char* text;
};

class InterpolateRejects : public ::testing::TestWithParam<InterpolationFailure> {};

// Both the kind and the full to_string text are compared, so any change to the message wording
// fails these cases.
TEST_P(InterpolateRejects, WithItsDisplayText) {
    const auto& c = GetParam();
    auto r = MathUtils::interpolate(vec({1.5}), c.x, c.y);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().to_string(), c.text);
}

// In the expected texts the knot indices count from 1: in {1, 3, 2} the drop is between the 2nd
// and 3rd knots. A NaN knot fails its first comparison, so {1, NaN, 3} is reported between knots 1
// and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterpolateRejects,
    ::testing::Values(
        InterpolationFailure{{1}, {1}, InterpolationError::Kind::TooFewValues,
                             "To few elements given for the interpolation. 1 elements were given, "
                             "but at least 2 are necessary."},
        // Too few values is checked before the count.
        InterpolationFailure{{1, 2, 3}, {1}, InterpolationError::Kind::TooFewValues,
                             "To few elements given for the interpolation. 1 elements were given, "
                             "but at least 2 are necessary."},
        InterpolationFailure{{1, 2, 3, 4}, {1, 2, 3}, InterpolationError::Kind::CountMismatch,
                             "There has to be as many knots as elements, however we found 3 "
                             "elements and 4 knots."},
        InterpolationFailure{{1, 3, 2}, {1, 2, 3}, InterpolationError::Kind::PositionsNotSorted,
                             "Given knots are not sorted. From index 2 to 3 we found decreasing "
                             "values."},
        InterpolationFailure{{1, kNaN, 3}, {1, 2, 3}, InterpolationError::Kind::PositionsNotSorted,
                             "Given knots are not sorted. From index 1 to 2 we found decreasing "
                             "values."}));

// Position 2 appears twice with values 20 and 40. The query 1.5 uses the segment 1..2 (10 to 20)
// and gives 15. The query 2.5 uses the segment from the second 2 to 3 (40 to 50) and gives 45. The
// query 3 lands on the last knot and gives 50.
TEST(Interpolate, AcceptsRepeatedPositions) {
    const std::vector<double> x{1, 2, 2, 3}, y{10, 20, 40, 50};
    auto r = MathUtils::interpolate(vec({1.5, 2.5, 3}), x, y);
    ASSERT_TRUE(r.has_value());
    EXPECT_DOUBLE_EQ((*r)[0], 15);
    EXPECT_DOUBLE_EQ((*r)[1], 45);
    EXPECT_DOUBLE_EQ((*r)[2], 50);
}

TEST(Interpolate, QueryOrderDoesNotChangeValues) {
    // Sorted queries walk the samples; others are searched. Both must give
    // the value each query gets on its own, NaN passing through.
    std::mt19937 rng(7);
    // The fixed seed makes the run repeatable. The knots start at 0 and rise by 0.05 to 3 per
    // step, and queries from -4 fall below the first knot, so clamping is exercised along with
    // interior segments.
    std::uniform_real_distribution<double> step(0.05, 3.0), value(-5, 5), query(-4, 130);
    std::vector<double> x{0.0}, y{value(rng)};
    while (x.size() < 60) {
        x.push_back(x.back() + step(rng));
        y.push_back(value(rng));
    }
    std::vector<double> queries;
    for (int i = 0; i < 400; ++i) queries.push_back(query(rng));
    queries.push_back(kNaN);
    queries.push_back(x[17]);  // exactly on a sample
    std::vector<double> sorted = queries;
    // The last two entries stay unsorted, which keeps the NaN out of std::sort, whose ordering NaN
    // would break.
    std::sort(sorted.begin(), sorted.end() - 2);

    for (const auto& q : {queries, sorted}) {
        auto all = MathUtils::interpolate(vec(q), x, y);
        ASSERT_TRUE(all.has_value());
        for (std::size_t i = 0; i < q.size(); ++i) {
            auto one = MathUtils::interpolate(vec({q[i]}), x, y);
            if (std::isnan(q[i])) {
                EXPECT_TRUE(std::isnan((*all)[static_cast<Eigen::Index>(i)]));
                continue;
            }
            // The batch result must equal the single-query result exactly, not just nearly.
            EXPECT_EQ((*all)[static_cast<Eigen::Index>(i)], (*one)[0]) << "query " << q[i];
        }
    }
    // Spot check against the segment formula.
    auto at = MathUtils::interpolate(vec({(x[10] + x[11]) / 2}), x, y);
    EXPECT_NEAR((*at)[0], (y[10] + y[11]) / 2, 1e-12);
    // A query that lands exactly on a knot must return that knot's value with no rounding.
    EXPECT_EQ((*MathUtils::interpolate(vec({x[17]}), x, y))[0], y[17]);
}

TEST(Interpolate, LeavesItsInputsUnchanged) {
    // The queries are deliberately unsorted, so a code path that orders them must not reorder the
    // caller's vector.
    const Vector q = vec({3, 1, 2});
    const std::vector<double> x{0, 1, 2, 3}, y{0, 1, 4, 9};
    const Vector q_copy = q;
    const std::vector<double> x_copy = x, y_copy = y;
    (void)MathUtils::interpolate(q, x, y);
    EXPECT_EQ(q, q_copy);
    EXPECT_EQ(x, x_copy);
    EXPECT_EQ(y, y_copy);
}

// --- differences, gradient, sorting -----------------------------------------

TEST(Gradient, UnitSpacingWithOneSidedEnds) {
    // Worked: for {1, 4, 9, 16} the ends are one-sided, 4-1=3 and 16-9=7, and the interior is
    // central, (9-1)/2=4 and (16-4)/2=6. One sample gives 0, two samples give their difference at
    // both ends, and an empty input stays empty.
    EXPECT_EQ(std_vec(MathUtils::gradient(vec({1, 4, 9, 16}))), (std::vector<double>{3, 4, 6, 7}));
    EXPECT_EQ(std_vec(MathUtils::gradient(vec({5}))), (std::vector<double>{0}));
    EXPECT_EQ(std_vec(MathUtils::gradient(vec({2, 7}))), (std::vector<double>{5, 5}));
    EXPECT_EQ(MathUtils::gradient(Vector(0)).size(), 0);
}

TEST(Diff, SuccessiveDifferences) {
    // The output has n-1 entries, so one sample and no samples both give an empty vector.
    EXPECT_EQ(std_vec(MathUtils::diff(vec({1, 4, 9}))), (std::vector<double>{3, 5}));
    EXPECT_EQ(MathUtils::diff(vec({1})).size(), 0);
    EXPECT_EQ(MathUtils::diff(Vector(0)).size(), 0);
}

TEST(Argsort, StableAscending) {
    // In {3, 1, 2, 1} the equal values at indices 1 and 3 keep their input order. The free argsort
    // on std::vector is held to the same stability.
    EXPECT_EQ(MathUtils::argsort(vec({3, 1, 2, 1})), (std::vector<std::size_t>{1, 3, 2, 0}));
    EXPECT_EQ(argsort(std::vector<double>{2, 2, 2}), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(argsort(std::vector<double>{}).empty());
}

TEST(IsSorted, NonDecreasingOnly) {
    // NaN compares false with anything, so {1, NaN} fails. A lone NaN has no pair to compare and
    // counts as sorted, as does an empty vector.
    EXPECT_TRUE(MathUtils::is_sorted(vec({1, 1, 2})));
    EXPECT_FALSE(MathUtils::is_sorted(vec({2, 1})));
    EXPECT_FALSE(MathUtils::is_sorted(vec({1, kNaN})));
    EXPECT_TRUE(MathUtils::is_sorted(vec({kNaN})));
    EXPECT_TRUE(MathUtils::is_sorted(Vector(0)));
}

// --- nearest sample -----------------------------------------------------------

struct NearestCase {
    // Query position searched in {0, 1, 2}.
    double x;
    // Expected index into that sequence.
    std::size_t index;
};

class IndexNearestSorted : public ::testing::TestWithParam<NearestCase> {};

TEST_P(IndexNearestSorted, TiesGoToTheLowerIndex) {
    const std::vector<double> v{0, 1, 2};
    auto r = index_nearest_sorted(v, GetParam().x);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, GetParam().index);
}

// 0.5 and 1.5 lie midway between two samples and go to the lower index. Values outside the range
// go to the nearest end, and NaN gives index 0.
INSTANTIATE_TEST_SUITE_P(Cases, IndexNearestSorted,
                         ::testing::Values(NearestCase{-5, 0}, NearestCase{7, 2},
                                           NearestCase{0.5, 0}, NearestCase{0.6, 1},
                                           NearestCase{1.4, 1}, NearestCase{1.5, 1},
                                           NearestCase{2, 2}, NearestCase{kNaN, 0}));

// An empty sequence yields a MathError of kind IndexOutOfBounds instead of an index.
TEST(IndexNearestSorted, EmptySequenceIsAMathError) {
    auto r = index_nearest_sorted(std::vector<double>{}, 1.0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), MathError::Kind::IndexOutOfBounds);
    EXPECT_EQ(r.error().to_string(), "index 0 out of bounds for array of length 0");
}

// --- profiles -----------------------------------------------------------------

// Riemann sum over a wide, fine grid.
double integral(const Vector& values, double dx) { return values.sum() * dx; }

TEST(Profiles, EachIntegratesToOne) {
    const double dx = 0.01;
    // 400001 points over 4000 units give a spacing of 4000/400000 = 0.01, matching dx for the
    // Riemann sum.
    const Vector x = Vector::LinSpaced(400001, -2000, 2000);
    // The Lorentzian's tails beyond +-2000 hold 2 * gamma / (pi * 2000).
    EXPECT_NEAR(integral(MathUtils::lorentzian(x, 3, 1.5), dx), 1 - 3 / (std::numbers::pi * 2000),
                1e-6);
    EXPECT_NEAR(integral(MathUtils::gaussian(x, -2, 0.7), dx), 1, 1e-9);
    EXPECT_NEAR(integral(MathUtils::voigt(x, 1, 0.8, 0.3), dx), 1, 1e-3);
}

TEST(Profiles, PeakValuesAndWidthFloor) {
    const Vector centre = vec({2.0});
    // At the centre the Lorentzian peaks at 1/(pi gamma) and the Gaussian at 1/(sigma sqrt(2 pi));
    // with width 0.5 these are about 0.637 and 0.798.
    EXPECT_DOUBLE_EQ(MathUtils::lorentzian(centre, 2, 0.5)[0], 1 / (std::numbers::pi * 0.5));
    EXPECT_DOUBLE_EQ(MathUtils::gaussian(centre, 2, 0.5)[0],
                     1 / (0.5 * std::sqrt(2 * std::numbers::pi)));
    // A zero or NaN width counts as machine epsilon instead of dividing by 0.
    EXPECT_DOUBLE_EQ(MathUtils::lorentzian(centre, 2, 0)[0], 1 / (std::numbers::pi * kEps));
    EXPECT_DOUBLE_EQ(MathUtils::lorentzian(centre, 2, kNaN)[0], 1 / (std::numbers::pi * kEps));
    // Half a unit off centre with a floored width, the Gaussian exponent is huge and negative, and
    // the value must come out finite instead of 0/0.
    EXPECT_TRUE(std::isfinite(MathUtils::gaussian(vec({2.5}), 2, 0)[0]));
    EXPECT_TRUE(std::isfinite(MathUtils::voigt(centre, 2, 0, 0)[0]));
}

// A tiny third argument leaves a Lorentzian of width 0.9 and a tiny fourth leaves a Gaussian of
// width 0.9. Each tolerance is scaled by the peak height of the limit it is compared with.
TEST(Profiles, VoigtReducesToItsLimits) {
    const Vector x = Vector::LinSpaced(41, -4, 4);
    const Vector narrow_lorentz = MathUtils::voigt(x, 0.3, 1e-4, 0.9);
    const Vector narrow_gauss = MathUtils::voigt(x, 0.3, 0.9, 1e-9);
    const Vector lorentz = MathUtils::lorentzian(x, 0.3, 0.9);
    const Vector gauss = MathUtils::gaussian(x, 0.3, 0.9);
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(narrow_lorentz[i], lorentz[i], 1e-4 * lorentz.maxCoeff());
        EXPECT_NEAR(narrow_gauss[i], gauss[i], 1e-8 * gauss.maxCoeff());
    }
}

}  // namespace
