/*
 * Checks the fixed-penalty AUTOBK background solve from settings validation through to its
 * process-wide workspace cache. The helpers build a problem shaped like the driver's with
 * make_problem. Each test then inspects fixed::Geometry::of, builds a fixed::Workspace with
 * fixed::workspace_for, or calls fixed::solve, which returns chi, the target minus the fitted
 * background. Geometry holds the weight, grid, bins, lambda and penalty rows that define the
 * residual map. The cache tests share fixed::cache::CACHE(), so each one uses clamp_lambda values
 * no other test uses. That keeps the cache positions it checks predictable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "xafs/background.h"
#include "xafs/background/fixed_penalty.h"
#include "xafs/forward_fft.h"
#include "xafs/spline.h"
#include "xafs/window.h"

using namespace xafs;

namespace {

// Views the vector's contiguous storage as a span without copying, so the span is valid only while
// v is alive and unresized.
std::span<const double> sp(const Vector& v) {
    return {v.data(), static_cast<std::size_t>(v.size())};
}

// A fixed-penalty problem shaped like the driver's: grid 0 .. 15 in steps of
// 0.05, fit-region samples on a denser non-uniform k axis, ten anchors placed
// on those samples, k-weighted Hanning window, nfft 2048.
struct ProblemFixture {
    AUTOBKSpline problem;
    // make_problem fills these with fill_parameter before any test edits clamp_lambda,
    // linear_condition_limit or linear_workspace_cache.
    AUTOBK settings;
};

// Produces j * step for j = 0 .. count - 1; for example, grid_points(301, 0.05) runs from 0 to 15
// and grid_points(10, 0.05) from 0 to 0.45.
Vector grid_points(Eigen::Index count, double step) {
    Vector g(count);
    for (Eigen::Index j = 0; j < count; ++j) g[j] = static_cast<double>(j) * step;
    return g;
}

// Samples from -0.2 to 15.3, spaced more densely at low k like an energy scan.
Vector sample_k(double shift = 0.0) {
    // e runs 0, 2.5, ..., 900; each step is exact in binary, so 900 is reached and there are 361
    // samples, the first at -0.2 + shift.
    std::vector<double> k;
    for (double e = 0.0; e <= 900.0; e += 2.5) {
        const double kk = std::sqrt(e * 0.26246842396479836) - 0.2 + shift;
        k.push_back(kk);
    }
    // The returned Vector is built from the map and so copies the values before the local
    // std::vector goes out of scope.
    return Eigen::Map<Vector>(k.data(), static_cast<Eigen::Index>(k.size()));
}

// For each evenly spaced target q = kmax * i / (count - 1), picks the nearest data sample; for
// count 10 and kmax 15 the targets are 0, 1.667, 3.333 and so on up to 15. count must be at least
// 2, or the spacing divides by zero. Ties keep the earlier sample because the comparison is
// strict.
Vector anchors_on(const Vector& data_k, int count, double kmax) {
    Vector a(count);
    for (int i = 0; i < count; ++i) {
        const double q = kmax * i / (count - 1);
        Eigen::Index best = 0;
        for (Eigen::Index j = 1; j < data_k.size(); ++j)
            if (std::abs(data_k[j] - q) < std::abs(data_k[best] - q)) best = j;
        a[i] = data_k[best];
    }
    return a;
}

// Builds a problem with one zero coefficient per anchor and knots from spline::cubic_knots. The
// result is dereferenced unchecked, so the anchors must be valid. The weight is k times a Hanning
// window over 0 .. 15, and the target is zero until a test sets it.
ProblemFixture make_problem(const Vector& data_k, const Vector& anchors) {
    ProblemFixture f;
    AUTOBK& s = f.settings;
    s.fill_parameter();
    AUTOBKSpline& p = f.problem;
    p.knots = *spline::cubic_knots(sp(anchors));
    p.coefficients = Vector::Zero(anchors.size());
    p.data_k = data_k;
    p.grid = grid_points(301, 0.05);
    const Vector window = *ftwindow(p.grid, 0.0, 15.0, 0.1, 0.1, FTWindow::Hanning);
    p.weight = p.grid.cwiseProduct(window);
    p.target = Vector::Zero(p.grid.size());
    p.order = 3;
    p.irbkg = 31;
    p.nfft = 2048;
    p.kstep = 0.05;
    p.kweight = 1;
    p.nclamp = 3;
    // With clamp_lo 0 only the high end carries endpoint rows: the last three grid points, each
    // with weight 1, as the FixedPenaltyRows defaults case shows.
    p.clamp_lo = 0;
    p.clamp_hi = 1;
    return f;
}

ProblemFixture default_problem() {
    const Vector k = sample_k();
    return make_problem(k, anchors_on(k, 10, 15.0));
}

// Evaluates the cubic B-spline basis at x, one column per coefficient; there are knots.size() - 4
// columns, which is 10 for the ten anchors used here.
Eigen::MatrixXd basis_on(const AUTOBKSpline& p, const Vector& x) {
    return spline::coefficient_jacobian(sp(p.knots), static_cast<std::size_t>(p.knots.size() - 4),
                                        3, sp(x), false);
}

// Coefficients 1 + 0.3 sin(0.7 i) - 0.02 i; for example, i = 0 gives 1.0 and i = 1 gives about
// 1.173.
Vector smooth_coefficients(Eigen::Index n) {
    Vector c(n);
    for (Eigen::Index i = 0; i < n; ++i) c[i] = 1.0 + 0.3 * std::sin(0.7 * i) - 0.02 * i;
    return c;
}

// A target with a smooth part and an EXAFS-like oscillation at R = 2.5.
Vector oscillating_target(const AUTOBKSpline& p, double phase = 0.0) {
    // The smooth part lies in the background's own spline family, so a solve can remove it
    // exactly. The sin(2 * 2.5 * k) term cannot be fitted by the spline.
    const Vector smooth = basis_on(p, p.grid) * smooth_coefficients(p.knots.size() - 4);
    Vector y(p.grid.size());
    for (Eigen::Index j = 0; j < y.size(); ++j) {
        const double k = p.grid[j];
        // Dividing by max(k, 1) keeps the amplitude finite at k = 0 while still decaying as 1/k
        // above k = 1.
        y[j] = smooth[j] + 0.3 * std::sin(2.0 * 2.5 * k + phase) * std::exp(-0.01 * k * k) /
                               std::max(k, 1.0);
    }
    return y;
}

// --- settings check ------------------------------------------------------------

struct ValidateCase {
    const char* label;
    // Edits a default-constructed AUTOBK; fill_parameter is not called here.
    void (*edit)(AUTOBK&);
    const char* error;  // nullptr: passes
};

class FixedValidate : public ::testing::TestWithParam<ValidateCase> {};

// A passing case only needs a value. A failing case must carry LinearSolverFailed and exactly one
// message, so when several settings are invalid the check order decides which message appears. The
// streamed result.error() runs only when the expectation fails, and that is exactly when there is
// no value.
TEST_P(FixedValidate, ChecksInOrder) {
    AUTOBK s;
    GetParam().edit(s);
    const auto result = fixed::validate(s);
    if (!GetParam().error) {
        EXPECT_TRUE(result.has_value()) << result.error().to_string();
        return;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), BackgroundError::Kind::LinearSolverFailed);
    EXPECT_EQ(result.error().to_string(),
              std::string("AUTOBK direct linear solver failed: ") + GetParam().error);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kLambdaText = "clamp_lambda must be finite and nonnegative";
constexpr const char* kLimitText = "linear_condition_limit must be finite and at least one";

// Negative zero passes the lambda check, because -0.0 compares equal to 0. A limit of exactly 1
// passes. Unset optionals pass as well. The last two cases pin the order: lambda first, then the
// condition limit, then nclamp.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedValidate,
    ::testing::Values(
        ValidateCase{"defaults", [](AUTOBK&) {}, nullptr},
        ValidateCase{"all_unset",
                     [](AUTOBK& s) {
                         s.clamp_lambda.reset();
                         s.linear_condition_limit.reset();
                         s.nclamp.reset();
                     },
                     nullptr},
        ValidateCase{"lambda_negative_zero", [](AUTOBK& s) { s.clamp_lambda = -0.0; }, nullptr},
        ValidateCase{"lambda_negative", [](AUTOBK& s) { s.clamp_lambda = -1e-9; }, kLambdaText},
        ValidateCase{"lambda_nan", [](AUTOBK& s) { s.clamp_lambda = kNaN; }, kLambdaText},
        ValidateCase{"lambda_inf", [](AUTOBK& s) { s.clamp_lambda = kInf; }, kLambdaText},
        ValidateCase{"limit_one", [](AUTOBK& s) { s.linear_condition_limit = 1.0; }, nullptr},
        ValidateCase{"limit_below_one", [](AUTOBK& s) { s.linear_condition_limit = 0.5; },
                     kLimitText},
        ValidateCase{"limit_nan", [](AUTOBK& s) { s.linear_condition_limit = kNaN; }, kLimitText},
        ValidateCase{"limit_inf", [](AUTOBK& s) { s.linear_condition_limit = kInf; }, kLimitText},
        ValidateCase{"nclamp_negative", [](AUTOBK& s) { s.nclamp = -1; },
                     "nclamp must be nonnegative"},
        ValidateCase{"lambda_checked_first",
                     [](AUTOBK& s) {
                         // Every field is invalid here, yet only the lambda message is expected.
                         s.clamp_lambda = -1.0;
                         s.linear_condition_limit = 0.0;
                         s.nclamp = -1;
                     },
                     kLambdaText},
        ValidateCase{"limit_before_nclamp",
                     [](AUTOBK& s) {
                         s.linear_condition_limit = 0.0;
                         s.nclamp = -1;
                     },
                     kLimitText}),
    [](const auto& info) { return std::string(info.param.label); });

// --- geometry --------------------------------------------------------------------

struct PenaltyCase {
    const char* label;
    std::optional<double> lambda;
    // nclamp is how many points are penalized at each end; clamp_lo and clamp_hi are the row
    // weights for the low and high ends.
    std::int32_t nclamp, clamp_lo, clamp_hi;
    std::vector<fixed::PenaltyRow> rows;  // on a 10-point grid
};

class FixedPenaltyRows : public ::testing::TestWithParam<PenaltyCase> {};

// The ten-point grid keeps the row indices in 0 .. 9. Lambda comes from the settings, but nclamp
// and the end weights come from the problem.
TEST_P(FixedPenaltyRows, FollowTheClampSettings) {
    const PenaltyCase& c = GetParam();
    ProblemFixture f = default_problem();
    f.problem.grid = grid_points(10, 0.05);
    f.settings.clamp_lambda = c.lambda;
    f.problem.nclamp = c.nclamp;
    f.problem.clamp_lo = c.clamp_lo;
    f.problem.clamp_hi = c.clamp_hi;
    EXPECT_EQ(fixed::Geometry::of(f.problem, f.settings).penalty_rows, c.rows);
}

// Each row is {grid index, weight}. Low-end rows come first, and only the absolute weight is kept.
// Lambda 0 or -0, nclamp 0, or two zero end weights give no rows. An unset lambda gives the same
// rows as 0.001. An nclamp of 12 on 10 points is cut to the grid, so every index appears once per
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedPenaltyRows,
    ::testing::Values(
        PenaltyCase{"defaults", 0.001, 3, 0, 1, {{7, 1}, {8, 1}, {9, 1}}},
        PenaltyCase{"lambda_unset_is_default", std::nullopt, 3, 0, 1, {{7, 1}, {8, 1}, {9, 1}}},
        PenaltyCase{"lambda_zero", 0.0, 3, 0, 1, {}},
        PenaltyCase{"lambda_negative_zero", -0.0, 3, 0, 1, {}},
        PenaltyCase{"nclamp_zero", 0.001, 0, 1, 1, {}},
        PenaltyCase{"both_weights_zero", 0.001, 3, 0, 0, {}},
        PenaltyCase{"weight_sign_ignored", 0.001, 3, 0, -2, {{7, 2}, {8, 2}, {9, 2}}},
        PenaltyCase{"both_ends", 0.001, 2, 1, 3, {{0, 1}, {1, 1}, {8, 3}, {9, 3}}},
        PenaltyCase{"nclamp_beyond_grid",
                    0.001,
                    12,
                    1,
                    2,
                    {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1},
                     {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2},
                     {9, 2}}}),
    [](const auto& info) { return std::string(info.param.label); });

// The residual is the first b bins of a DFT with amplitude reference 0.05
// (not the grid's kstep), interleaved, then the scaled endpoint rows.
TEST(FixedGeometry, ResidualMatchesDirectTransformAndPenaltyScaling) {
    // With nfft 16 at most 9 bins are available, so irbkg 3 uses 3 bins while irbkg 100 is capped
    // at 9.
    for (std::size_t irbkg : {3u, 100u}) {
        fixed::Geometry g;
        g.grid = grid_points(12, 0.2);
        g.weight = Vector::LinSpaced(12, 0.5, 2.0);
        g.nfft = 16;
        g.irbkg = irbkg;
        g.lambda = 0.002;
        g.penalty_rows = {{10, 1.0}, {11, 3.0}};
        const std::size_t b = std::min<std::size_t>(irbkg, 9);
        ASSERT_EQ(g.bins(), b);
        // Each bin contributes a real and an imaginary row, and each of the two penalty rows
        // contributes one more.
        ASSERT_EQ(g.residual_size(), 2 * b + 2);

        Vector y(12);
        for (Eigen::Index j = 0; j < 12; ++j) y[j] = std::cos(0.9 * j) + 0.1 * j;
        const Vector r = g.residual(y);
        ASSERT_EQ(r.size(), static_cast<Eigen::Index>(2 * b + 2));
        // Checks each bin m against a direct DFT: sum over j of y_j w_j exp(-2 pi i j m / 16),
        // scaled by 0.05 / sqrt(pi), about 0.0282. The real part goes to row 2m and the imaginary
        // part to row 2m + 1.
        for (std::size_t m = 0; m < b; ++m) {
            std::complex<double> sum = 0.0;
            for (int j = 0; j < 12; ++j)
                sum += y[j] * g.weight[j] *
                       std::polar(1.0, -2.0 * std::numbers::pi * j * static_cast<double>(m) / 16);
            sum *= 0.05 / std::sqrt(std::numbers::pi);
            EXPECT_NEAR(r[2 * m], sum.real(), 1e-13);
            EXPECT_NEAR(r[2 * m + 1], sum.imag(), 1e-13);
        }
        // The penalty factor is sqrt(b * lambda), so the penalty grows with the number of bins.
        // For b = 3 it is about 0.0775 and for b = 9 about 0.134; it is then multiplied by the row
        // weight and by y at the row's index.
        const double f = std::sqrt(2.0 * b * 0.002 / 2.0);
        EXPECT_NEAR(r[2 * b], f * 1.0 * y[10], 1e-15);
        EXPECT_NEAR(r[2 * b + 1], f * 3.0 * y[11], 1e-15);
    }
}

// Geometry == compares every field element by element. A one-ulp change to one weight, a changed
// penalty weight or a shorter data_k each breaks equality. A NaN lambda makes a geometry unequal
// even to itself.
TEST(FixedGeometry, EqualityIsElementwiseAndNaNNeverMatches) {
    const ProblemFixture f = default_problem();
    const fixed::Geometry a = fixed::Geometry::of(f.problem, f.settings);
    fixed::Geometry b = a;
    EXPECT_TRUE(a == b);
    b.weight[5] = std::nextafter(b.weight[5], 1.0);
    EXPECT_FALSE(a == b);
    b = a;
    b.penalty_rows[0].weight = 2.0;
    EXPECT_FALSE(a == b);
    b = a;
    b.data_k.conservativeResize(b.data_k.size() - 1);
    EXPECT_FALSE(a == b);
    fixed::Geometry nan = a;
    nan.lambda = kNaN;
    EXPECT_FALSE(nan == nan);
}

// --- solutions -------------------------------------------------------------------

// A target that is itself a spline of the problem's background family is
// removed completely: the objective is zero there and the design has full rank.
TEST(FixedSolve, RemovesABackgroundOfTheSplineFamily) {
    // Anchors on samples: the grid basis is used as it is.
    {
        // Anchors picked by anchors_on lie on data samples.
        ProblemFixture f = default_problem();
        f.problem.target = basis_on(f.problem, f.problem.grid) *
                           smooth_coefficients(f.problem.knots.size() - 4);
        const auto chi = fixed::solve(f.problem, f.settings);
        ASSERT_TRUE(chi.has_value()) << chi.error().to_string();
        // An absolute 1e-9 on chi means the fit reproduces the whole target, which needs a
        // full-rank design.
        EXPECT_LT(chi->cwiseAbs().maxCoeff(), 1e-9);
    }
    // Anchors off the samples: the basis is resampled from the data samples,
    // like a target resampled from mu.
    {
        const Vector k = sample_k();
        Vector anchors = anchors_on(k, 10, 15.0);
        // Anchors 2 .. 7 move 0.01 off their samples, so the interior knots no longer sit on data
        // points.
        anchors.segment(2, 6).array() += 0.01;
        ProblemFixture f = make_problem(k, anchors);
        const Vector at_data = basis_on(f.problem, k) * smooth_coefficients(10);
        // The target is sampled on data_k and then cubic-resampled onto the grid, and solve must
        // still remove it to 1e-9.
        f.problem.target = *spline::cubic_resample(sp(k), sp(at_data), sp(f.problem.grid));
        const auto chi = fixed::solve(f.problem, f.settings);
        ASSERT_TRUE(chi.has_value()) << chi.error().to_string();
        EXPECT_LT(chi->cwiseAbs().maxCoeff(), 1e-9);
    }
}

// For any target the returned chi = y - B c is a least-squares optimum: its
// residual is orthogonal to the residual of every basis column.
TEST(FixedSolve, ChiIsTheLeastSquaresOptimum) {
    // Lambda 0 produces no penalty rows, 0.001 is the default weight, and 0.5 makes the endpoint
    // rows dominate.
    for (double lambda : {0.0, 0.001, 0.5}) {
        ProblemFixture f = default_problem();
        f.settings.clamp_lambda = lambda;
        f.problem.target = oscillating_target(f.problem);
        const auto chi = fixed::solve(f.problem, f.settings);
        ASSERT_TRUE(chi.has_value()) << chi.error().to_string();

        // The residual map is linear, so r(y - B c) = r(y) - sum of c_i r(B_i). At the
        // least-squares optimum r(chi) is orthogonal to every r(B_i), which is checked relative to
        // the norms.
        const fixed::Geometry g = fixed::Geometry::of(f.problem, f.settings);
        const Vector r = g.residual(*chi);
        const Eigen::MatrixXd basis = basis_on(f.problem, f.problem.grid);
        for (Eigen::Index i = 0; i < basis.cols(); ++i) {
            const Vector column = g.residual(basis.col(i));
            EXPECT_LT(std::abs(column.dot(r)), 1e-8 * column.norm() * r.norm())
                << "lambda " << lambda << " column " << i;
        }
        // The oscillation itself is far above the cutoff and survives.
        EXPECT_GT(chi->segment(100, 150).cwiseAbs().maxCoeff(), 0.03);
    }
}

// The design columns summed directly over each column's support equal the
// Fourier rows of the basis column through a full transform, whatever nfft:
// longer than the grid, shorter (the transform then reads nfft samples
// only), not a power of two, or so short that every bin is used.
struct DesignCase {
    const char* label;
    std::size_t nfft;
    std::size_t irbkg;
};

class FixedDesign : public ::testing::TestWithParam<DesignCase> {};

// Each stored design column, multiplied back by its column_scales entry, must equal the residual
// of that basis column. The Fourier rows are taken from xftf_fast of the weighted column, with
// 0.05 as the amplitude reference. The tolerance is relative to the column's largest entry.
TEST_P(FixedDesign, DirectSumsMatchTheTransformOfEachBasisColumn) {
    ProblemFixture f = default_problem();
    f.problem.nfft = GetParam().nfft;
    f.problem.irbkg = GetParam().irbkg;
    const fixed::Geometry g = fixed::Geometry::of(f.problem, f.settings);
    const auto ws = fixed::workspace_for(g, false);
    ASSERT_TRUE(ws.has_value()) << ws.error().to_string();
    const fixed::Workspace& w = **ws;
    ASSERT_EQ(w.design.rows(), static_cast<Eigen::Index>(g.residual_size()));
    const auto fourier_rows = static_cast<Eigen::Index>(2 * g.bins());
    for (Eigen::Index i = 0; i < w.design.cols(); ++i) {
        // Fourier rows through a full transform, penalty rows as the residual makes them.
        Vector expected = g.residual(w.basis.col(i));
        const Vector weighted = w.basis.col(i).cwiseProduct(g.weight);
        expected.head(fourier_rows) =
            FFTUtils::realimg(xftf_fast(weighted, g.nfft, 0.05), g.bins());
        const Vector got = w.design.col(i) * w.column_scales[i];
        EXPECT_LT((got - expected).cwiseAbs().maxCoeff(), 1e-13 * expected.cwiseAbs().maxCoeff())
            << "column " << i;
    }
}

// The cases are 2048; 1000, which is not a power of two; 256, below the 301 grid points; 600 with
// irbkg 400, more bins than exist, so all are used; and 2048 with 200 bins.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedDesign,
    ::testing::Values(DesignCase{"nfft_2048", 2048, 31}, DesignCase{"nfft_1000", 1000, 31},
                      DesignCase{"nfft_below_grid", 256, 9}, DesignCase{"every_bin", 600, 400},
                      DesignCase{"many_bins", 2048, 200}),
    [](const auto& info) { return std::string(info.param.label); });

// A well-conditioned system is solved through its QR factors; a condition
// limit between the condition number and the bound the QR route trusts sends
// it through the SVD, with the same chi to rounding; a limit just below the
// condition number fails as before.
TEST(FixedSolve, QrAndSvdRoutesAgreeAndTheLimitStaysExact) {
    ProblemFixture f = default_problem();
    f.problem.target = oscillating_target(f.problem);
    const fixed::Geometry g = fixed::Geometry::of(f.problem, f.settings);
    const auto ws = fixed::workspace_for(g, false);
    ASSERT_TRUE(ws.has_value());
    // The condition number is the ratio of the largest to the smallest singular value of the
    // stored design.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd((*ws)->design);
    const Vector& sigma = svd.singularValues();
    const double condition = sigma[0] / sigma[sigma.size() - 1];
    const double bound = (*ws)->condition_bound;
    ASSERT_TRUE((*ws)->full_rank);
    ASSERT_GT(bound, condition * (1.0 + 1e-9));

    // With the limit at the workspace's own bound the QR route is taken.
    f.settings.linear_condition_limit = bound;
    const auto by_qr = fixed::solve(f.problem, f.settings);
    // The geometric mean of bound and condition lies strictly between them, which sends the solve
    // through the SVD.
    f.settings.linear_condition_limit = std::sqrt(bound * condition);
    const auto by_svd = fixed::solve(f.problem, f.settings);
    ASSERT_TRUE(by_qr.has_value() && by_svd.has_value());
    EXPECT_LT((*by_qr - *by_svd).cwiseAbs().maxCoeff(), 1e-12 * by_svd->cwiseAbs().maxCoeff());

    // A limit one part in 1e9 below the true condition number is refused, so the check uses the
    // exact condition number rather than a bound.
    f.settings.linear_condition_limit = condition * (1.0 - 1e-9);
    const auto refused = fixed::solve(f.problem, f.settings);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().to_string().find("ill-conditioned"), std::string::npos);
}

TEST(FixedSolve, LeavesProblemAndSettingsUntouched) {
    ProblemFixture f = default_problem();
    f.problem.target = oscillating_target(f.problem);
    // Copies taken before the solve, so any write through the arguments would show up as a
    // difference.
    const AUTOBKSpline before = f.problem;
    const AUTOBK settings_before = f.settings;
    ASSERT_TRUE(fixed::solve(f.problem, f.settings).has_value());
    EXPECT_EQ(f.problem.target, before.target);
    EXPECT_EQ(f.problem.coefficients, before.coefficients);
    EXPECT_EQ(f.problem.knots, before.knots);
    EXPECT_EQ(f.settings.clamp_lambda, settings_before.clamp_lambda);
}

struct SolveFailureCase {
    const char* label;
    void (*edit)(ProblemFixture&);
    const char* text;  // after "AUTOBK direct linear solver failed: "; a prefix
};

class FixedSolveFailure : public ::testing::TestWithParam<SolveFailureCase> {};

// The message is compared only as a prefix, because the condition failure adds the measured
// condition number after the text.
TEST_P(FixedSolveFailure, ReportsTheCarriedText) {
    ProblemFixture f = default_problem();
    f.problem.target = oscillating_target(f.problem);
    GetParam().edit(f);
    const auto chi = fixed::solve(f.problem, f.settings);
    ASSERT_FALSE(chi.has_value());
    EXPECT_EQ(chi.error().kind(), BackgroundError::Kind::LinearSolverFailed);
    const std::string expected = std::string("AUTOBK direct linear solver failed: ") + GetParam().text;
    EXPECT_EQ(chi.error().to_string().substr(0, expected.size()), expected)
        << chi.error().to_string();
}

// Zero weights make every design column zero. A NaN in the weight or the target makes the system
// non-finite. irbkg 2 gives 4 Fourier rows plus 3 penalty rows, fewer than 10 coefficients. A
// limit of 1 rejects any system whose singular values are not all equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedSolveFailure,
    ::testing::Values(
        SolveFailureCase{"zero_weight", [](ProblemFixture& f) { f.problem.weight.setZero(); },
                         "zero/non-finite design column"},
        SolveFailureCase{"nan_weight",
                         [](ProblemFixture& f) { f.problem.weight[40] = kNaN; },
                         "non-finite fixed-penalty system"},
        SolveFailureCase{"nan_target",
                         [](ProblemFixture& f) { f.problem.target[40] = kNaN; },
                         "non-finite fixed-penalty system"},
        SolveFailureCase{"fewer_rows_than_coefficients",
                         [](ProblemFixture& f) {
                             f.problem.irbkg = 2;  // 4 Fourier rows, 3 penalty rows, 10 coefficients
                         },
                         "underdetermined fixed-penalty system"},
        SolveFailureCase{"condition_limit_one",
                         [](ProblemFixture& f) { f.settings.linear_condition_limit = 1.0; },
                         "rank-deficient or ill-conditioned fixed-penalty system (condition "},
        SolveFailureCase{"basis_cannot_be_resampled",
                         [](ProblemFixture& f) {
                             // A repeated sample and knots between samples.
                             f.problem.data_k[20] = f.problem.data_k[21];
                             // Shifting interior knots off the samples forces the basis to be
                             // resampled from data_k. The repeated sample at index 20 then breaks
                             // the strictly increasing input that resampling needs.
                             f.problem.knots.segment(4, 6).array() += 0.001;
                         },
                         "cubic interpolation requires at least four finite, strictly increasing "
                         "points and matching values"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- the workspace cache ------------------------------------------------------------

TEST(FixedCache, SpectraOnTheSameGeometryShareTheWorkspaceAndGetTheirOwnChi) {
    ProblemFixture f = default_problem();
    f.settings.clamp_lambda = 0.00123;  // a geometry no other test uses
    // The geometry is taken before any target is set; the target is not part of it, so both
    // spectra map to the same entry.
    const fixed::Geometry g = fixed::Geometry::of(f.problem, f.settings);

    f.problem.target = oscillating_target(f.problem, 0.0);
    const auto chi1 = fixed::solve(f.problem, f.settings);
    const auto first = fixed::workspace_for(g, true);
    ProblemFixture second = f;
    second.problem.target = oscillating_target(f.problem, 1.0);
    const auto chi2 = fixed::solve(second.problem, second.settings);
    const auto again = fixed::workspace_for(g, true);
    ASSERT_TRUE(chi1 && chi2 && first && again);
    // The same workspace object is handed out both times, and position 0 marks it as the most
    // recently used.
    EXPECT_EQ(first->get(), again->get());
    EXPECT_EQ(fixed::cache::CACHE().position(g), std::optional<std::size_t>(0));
    EXPECT_GT((*chi1 - *chi2).cwiseAbs().maxCoeff(), 0.01);

    // Without the cache: the same chi, and the cache is neither read nor written.
    ProblemFixture uncached = second;
    // A new lambda makes this geometry fresh, so its absence after the solve shows that an
    // uncached solve writes nothing.
    uncached.settings.linear_workspace_cache = false;
    uncached.settings.clamp_lambda = 0.00124;
    const fixed::Geometry ug = fixed::Geometry::of(uncached.problem, uncached.settings);
    ASSERT_TRUE(fixed::solve(uncached.problem, uncached.settings).has_value());
    EXPECT_FALSE(fixed::cache::CACHE().position(ug).has_value());
    second.settings.linear_workspace_cache = false;
    const auto chi2_uncached = fixed::solve(second.problem, second.settings);
    ASSERT_TRUE(chi2_uncached.has_value());
    // Bitwise equality: the cached and uncached routes give identical chi.
    EXPECT_EQ(*chi2_uncached, *chi2);
}

// Nine geometries pass through a cache whose positions run 0 .. 7. The newest sits at position 0,
// the oldest survivor at 7, and the first geometry is evicted. held keeps every shared workspace
// alive after eviction.
TEST(FixedCache, HoldsTheEightMostRecentlyUsedGeometries) {
    const ProblemFixture f = default_problem();
    std::vector<fixed::Geometry> geometries;
    std::vector<fixed::SharedWorkspace> held;
    for (int i = 0; i < 9; ++i) {
        AUTOBK s = f.settings;
        s.clamp_lambda = 0.0777 + i * 1e-4;
        geometries.push_back(fixed::Geometry::of(f.problem, s));
        auto ws = fixed::workspace_for(geometries.back(), true);
        ASSERT_TRUE(ws.has_value()) << ws.error().to_string();
        held.push_back(*ws);
    }
    auto& cache = fixed::cache::CACHE();
    EXPECT_EQ(cache.size(), fixed::cache::kCapacity);
    EXPECT_FALSE(cache.position(geometries[0]).has_value());  // evicted
    EXPECT_EQ(cache.position(geometries[8]), std::optional<std::size_t>(0));
    EXPECT_EQ(cache.position(geometries[1]), std::optional<std::size_t>(7));

    // A hit moves to the front and hands out the same workspace.
    auto hit = fixed::workspace_for(geometries[1], true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->get(), held[1].get());
    EXPECT_EQ(cache.position(geometries[1]), std::optional<std::size_t>(0));
    EXPECT_EQ(cache.position(geometries[2]), std::optional<std::size_t>(7));

    // An evicted workspace still in use stays valid; asking again rebuilds it.
    EXPECT_EQ(held[0]->geometry, geometries[0]);
    // A rebuilt entry is a new object, while the evicted copy in held still reports its geometry.
    auto rebuilt = fixed::workspace_for(geometries[0], true);
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_NE(rebuilt->get(), held[0].get());
    EXPECT_EQ(cache.position(geometries[0]), std::optional<std::size_t>(0));
}

// Eight threads solving spectra on twelve geometries (more than the cache
// holds, so entries are evicted and rebuilt all the time) get exactly the
// results of a single thread.
TEST(FixedCache, EightThreadsGetTheSingleThreadResults) {
    constexpr int kGeometries = 12;
    std::vector<ProblemFixture> problems;
    for (int i = 0; i < kGeometries; ++i) {
        ProblemFixture f = default_problem();
        f.settings.clamp_lambda = 0.0421 + i * 1e-4;
        f.problem.target = oscillating_target(f.problem, 0.1 * i);
        problems.push_back(f);
    }
    std::vector<Vector> expected;
    for (const auto& f : problems) {
        ProblemFixture uncached = f;
        uncached.settings.linear_workspace_cache = false;
        expected.push_back(*fixed::solve(uncached.problem, uncached.settings));
    }

    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round)
                for (int i = 0; i < kGeometries; ++i) {
                    // Because 5 is coprime to 12, each thread visits all twelve geometries once
                    // per round. The order differs by thread and round; for t = 0 and round 0 it
                    // starts 0, 5, 10, 3.
                    const int which = (i * 5 + t + round) % kGeometries;
                    const auto chi =
                        fixed::solve(problems[which].problem, problems[which].settings);
                    // Each thread writes only its own mismatches slot, so the counters need no
                    // locking.
                    if (!chi || (*chi - expected[which]).cwiseAbs().maxCoeff() > 1e-12)
                        ++mismatches[t];
                }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    EXPECT_LE(fixed::cache::CACHE().size(), fixed::cache::kCapacity);
}

}  // namespace
