/*
 * Tests the residual and Jacobian of the AUTOBK spline background fit, each built from the
 * synthetic spectrum with e0 fixed at 9000 and checked at coefficients moved off their start
 * values. The residual is 2·b interleaved real/imaginary Fourier rows of the weighted chi,
 * followed by nclamp low and nclamp high endpoint rows. chi is the target minus the order-3 spline
 * of the coefficients. The endpoint rows carry a scale of 1 plus 100 times the mean square of the
 * Fourier rows, unless a fixed scale is passed. The exact Jacobian is checked against central
 * differences, both with and without a stored spline Jacobian.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <optional>

#include "support/autobk_problem_fixture.h"
#include "xafs/background/autobk_spline.h"
#include "xafs/spline.h"

using namespace xafs;
using autobk_fixture::build_problem;
using autobk_fixture::Settings;
using autobk_fixture::synthetic_spectrum;

namespace {

AUTOBKSpline problem_with(Settings cfg) {
    // Any e0 in the passed Settings is overwritten, so every test here shares the same edge
    // position while the other fields stay as given.
    cfg.e0 = 9000.0;
    return build_problem(synthetic_spectrum(), cfg);
}

// Coefficients away from the start values, so that chi and the clamp scale
// are not special.
Vector perturbed(const AUTOBKSpline& p) {
    Vector c = p.coefficients;
    // Each index gets a different shift, e.g. i = 0 adds 0.01·sin 1 ≈ 0.0084 and i = 1 adds
    // 0.01·sin 4 ≈ −0.0076.
    for (Eigen::Index i = 0; i < c.size(); ++i) c[i] += 0.01 * std::sin(1.0 + 3.0 * i);
    return c;
}

// Independent DFT of the weighted signal: bin m = kstep/√π · Σ w_j e^{−2πi·jm/nfft}.
std::complex<double> reference_bin(const Vector& chi, const AUTOBKSpline& p, std::size_t m) {
    std::complex<double> sum = 0.0;
    // Samples past nfft are left out, so only the first min(N, nfft) weighted chi values enter
    // each bin.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(chi.size()), p.nfft);
    for (std::size_t j = 0; j < count; ++j) {
        // Reducing j·m modulo nfft before the conversion keeps the angle in [0, 2π), whatever the
        // size of j·m.
        const double angle = -2.0 * autobk_fixture::kPi * static_cast<double>(j * m % p.nfft) /
                             static_cast<double>(p.nfft);
        sum += chi[j] * p.weight[j] * std::polar(1.0, angle);
    }
    return sum * (p.kstep / std::sqrt(autobk_fixture::kPi));
}

// --- residual layout ------------------------------------------------------

TEST(AUTOBKObjective, FourierRowsAreTheInterleavedLowBinsOfTheWeightedChi) {
    const AUTOBKSpline p = problem_with({});
    const Vector chi = p.chi_for_coefs(perturbed(p));
    const Vector head = p.fft_residual_head(chi);
    // Two rows for each of the irbkg low bins: bin m fills rows 2m (real) and 2m+1 (imaginary).
    ASSERT_EQ(static_cast<std::size_t>(head.size()), 2 * p.irbkg);
    for (std::size_t m = 0; m < p.irbkg; ++m) {
        const auto expected = reference_bin(chi, p, m);
        EXPECT_NEAR(head[2 * m], expected.real(), 1e-10) << m;
        EXPECT_NEAR(head[2 * m + 1], expected.imag(), 1e-10) << m;
    }
}

TEST(AUTOBKObjective, ChiIsTargetMinusTheClampedSpline) {
    AUTOBKSpline p = problem_with({});
    const Vector c = perturbed(p);
    // The spline must agree with chi_for_coefs to 1e-15, and spline_eval must reproduce chi
    // exactly.
    const Vector spline = spline::evaluate(as_span(p.knots), as_span(c), 3, as_span(p.grid), true);
    EXPECT_LT((p.chi_for_coefs(c) - (p.target - spline)).cwiseAbs().maxCoeff(), 1e-15);
    EXPECT_EQ(spline_eval(p.target, p.knots, c, 3, p.grid), p.chi_for_coefs(c));
}

TEST(AUTOBKObjective, EndpointRowsScaleChiBeforeTheLastSample) {
    Settings cfg;
    cfg.nclamp = 4;
    cfg.clamp_lo = -2;
    cfg.clamp_hi = 3;
    const AUTOBKSpline p = problem_with(cfg);
    const Vector c = perturbed(p);
    const Vector chi = p.chi_for_coefs(c);
    const Vector head = p.fft_residual_head(chi);
    // For example, a head of 4 rows with squared norm 0.08 gives S = 1 + 100·0.02 = 3.
    const double S = 1.0 + 100.0 * head.squaredNorm() / static_cast<double>(head.size());
    EXPECT_DOUBLE_EQ(p.clamp_scale(c), S);

    const Eigen::Index b2 = head.size(), N = chi.size();
    // With no scale given, the rows use S from clamp_scale; a given scale of 2.5 replaces S.
    for (std::optional<double> scale : {std::optional<double>{}, std::optional<double>{2.5}}) {
        const double s = scale.value_or(S);
        const Vector r = p.residual_vec_with_scale(c, scale);
        // nclamp 4 adds 4 low and 4 high rows after the b2 Fourier rows.
        ASSERT_EQ(r.size(), b2 + 8);
        EXPECT_EQ(r.head(b2), head);
        for (Eigen::Index i = 0; i < 4; ++i) {
            // Low rows scale chi[0…3] by clamp_lo·s. High rows scale chi[N−5…N−2] by s·clamp_hi,
            // so the last sample chi[N−1] never enters.
            EXPECT_DOUBLE_EQ(r[b2 + i], chi[i] * (-2.0 * s));
            EXPECT_DOUBLE_EQ(r[b2 + 4 + i], chi[N - 5 + i] * (s * 3.0));
        }
    }
}

struct LayoutCase {
    const char* name;
    std::int32_t nclamp;
    std::size_t nfft;
    std::size_t irbkg;   // 0: as built
    std::size_t bins;    // expected b (0: the built irbkg)
    std::int64_t clamp;  // expected nc (−1: N − 1)
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ResidualLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ResidualLayout, RowCounts) {
    const auto& c = GetParam();
    Settings cfg;
    cfg.nclamp = c.nclamp;
    AUTOBKSpline p = problem_with(cfg);
    // nfft and irbkg are changed after the build, so the expected counts come from these fields as
    // they stand when the residual is formed.
    p.nfft = c.nfft;
    if (c.irbkg) p.irbkg = c.irbkg;
    const std::size_t b = c.bins ? c.bins : p.irbkg;
    // A clamp of −1 expects N − 1 rows per end: an nclamp larger than the grid is cut to N − 1.
    const std::size_t nc = c.clamp < 0 ? p.grid_size() - 1 : static_cast<std::size_t>(c.clamp);
    const Vector start = p.coefficients;
    const Vector r = p.residual_vec_with_scale(start, std::nullopt);
    EXPECT_EQ(static_cast<std::size_t>(r.size()), 2 * b + 2 * nc);
    EXPECT_EQ(p.residual_length(), 2 * b + 2 * nc);
    const Eigen::MatrixXd J = p.residual_jacobian_with_scale(start, std::nullopt);
    EXPECT_EQ(J.rows(), r.size());
    EXPECT_EQ(J.cols(), start.size());
    if (c.nclamp == 0) {
        // With no endpoint rows there is nothing to scale, and clamp_scale is exactly 1.
        EXPECT_EQ(p.clamp_scale(start), 1.0);
    }
}

// In the last case nfft 64 with irbkg 100 expects 33 bins, which is nfft/2 + 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResidualLayout,
    ::testing::Values(LayoutCase{"no_clamp", 0, 2048, 0, 0, 0},
                      LayoutCase{"default_clamp", 3, 2048, 0, 0, 3},
                      LayoutCase{"clamp_beyond_grid", 100000, 2048, 0, 0, -1},
                      LayoutCase{"irbkg_beyond_half_spectrum", 3, 64, 100, 33, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AUTOBKObjective, LowEndpointRowsArePresentButZeroForClampLoZero) {
    const AUTOBKSpline p = problem_with({});  // clamp_lo 0, clamp_hi 1
    const Vector r = p.residual_vec_with_scale(perturbed(p), std::nullopt);
    const Eigen::Index b2 = static_cast<Eigen::Index>(2 * p.fourier_bin_count());
    // clamp_lo 0 multiplies the low rows by zero, but they still occupy their three places before
    // the high rows.
    EXPECT_EQ(r.segment(b2, 3), Vector::Zero(3));
    EXPECT_NE(r.tail(3), Vector::Zero(3));
}

// A zero chi gives a zero Fourier head and so a scale of exactly 1. Its derivative also vanishes,
// so the varying-scale Jacobian must equal the Jacobian at a fixed scale of 1.
TEST(AUTOBKObjective, ZeroFourierResidualGivesUnitScaleAndNoScaleDerivative) {
    Settings cfg;
    cfg.clamp_lo = 2;
    AUTOBKSpline p = problem_with(cfg);
    const Vector c = perturbed(p);
    // Make the target the spline itself: chi = 0 everywhere.
    p.target = spline::evaluate(as_span(p.knots), as_span(c), 3, as_span(p.grid), true);
    EXPECT_EQ(p.clamp_scale(c), 1.0);
    const Eigen::MatrixXd varying = p.residual_jacobian_with_scale(c, std::nullopt);
    const Eigen::MatrixXd fixed = p.residual_jacobian_with_scale(c, 1.0);
    EXPECT_LT((varying - fixed).cwiseAbs().maxCoeff(), 1e-15);
}

// --- exact Jacobian against finite differences ------------------------------

struct JacobianCase {
    const char* name;
    std::int32_t nclamp, clamp_lo, clamp_hi, kweight;
    std::optional<double> scale;
};

void PrintTo(const JacobianCase& c, std::ostream* os) { *os << c.name; }

class ResidualJacobian : public ::testing::TestWithParam<JacobianCase> {};

// Central differences with h = 1e-6 must match the exact Jacobian to 1e-6, relative to max(1,
// max|J|): large entries are compared relatively, small ones absolutely.
TEST_P(ResidualJacobian, MatchesCentralDifferencesOfTheResidual) {
    const auto& jc = GetParam();
    Settings cfg;
    cfg.nclamp = jc.nclamp;
    cfg.clamp_lo = jc.clamp_lo;
    cfg.clamp_hi = jc.clamp_hi;
    cfg.kweight = jc.kweight;
    // The check runs both with a stored spline Jacobian and without one, so both ways of getting
    // dchi/dc are covered.
    for (bool stored : {false, true}) {
        cfg.with_jacobian = stored;
        const AUTOBKSpline p = problem_with(cfg);
        const Vector c = perturbed(p);
        const Eigen::MatrixXd J = p.residual_jacobian_with_scale(c, jc.scale);
        const double h = 1e-6;
        Eigen::MatrixXd fd(J.rows(), J.cols());
        for (Eigen::Index j = 0; j < c.size(); ++j) {
            Vector up = c, down = c;
            up[j] += h;
            down[j] -= h;
            fd.col(j) = (p.residual_vec_with_scale(up, jc.scale) -
                         p.residual_vec_with_scale(down, jc.scale)) /
                        (2.0 * h);
        }
        const double size = std::max(1.0, J.cwiseAbs().maxCoeff());
        EXPECT_LT((J - fd).cwiseAbs().maxCoeff() / size, 1e-6)
            << "stored Jacobian " << stored << "\nexact\n"
            << J.bottomRows(4) << "\nfinite differences\n"
            << fd.bottomRows(4);
    }
}

// The cases cover no endpoint rows, a scale that varies with the coefficients at one end or both,
// a fixed scale of 7.5, and kweight 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResidualJacobian,
    ::testing::Values(JacobianCase{"fourier_only", 0, 0, 1, 1, std::nullopt},
                      JacobianCase{"varying_scale_default_clamps", 3, 0, 1, 1, std::nullopt},
                      JacobianCase{"varying_scale_both_ends", 5, -2, 3, 2, std::nullopt},
                      JacobianCase{"fixed_scale", 5, -2, 3, 2, 7.5},
                      JacobianCase{"kweight_zero", 3, 1, 1, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AUTOBKObjective, StoredChiJacobianIsUsedOnlyWithTheRightShape) {
    Settings cfg;
    cfg.with_jacobian = true;
    AUTOBKSpline p = problem_with(cfg);
    const Eigen::MatrixXd built = p.chi_jacobian();
    EXPECT_EQ(built, p.spline_jacobian);
    // A stored matrix whose shape differs is ignored, and the result equals the one built from the
    // knots.
    p.spline_jacobian = Eigen::MatrixXd::Ones(3, 3);  // wrong shape: rebuilt from the knots
    EXPECT_EQ(p.chi_jacobian(), built);
    // A stored matrix of the right shape is returned as it is, even though its values differ from
    // the built one.
    p.spline_jacobian = 2.0 * built;  // right shape: taken as given
    EXPECT_EQ(p.chi_jacobian(), 2.0 * built);
}

TEST(AUTOBKObjective, ShapeErrorsNameTheInconsistency) {
    const AUTOBKSpline good = problem_with({});
    EXPECT_FALSE(good.shape_error());
    AUTOBKSpline p = good;
    p.weight.conservativeResize(p.weight.size() - 1);
    EXPECT_TRUE(p.shape_error());
    p = good;
    p.coefficients.resize(0);
    EXPECT_EQ(p.shape_error(), "empty coefficient vector");
    p = good;
    p.nfft = 0;
    EXPECT_TRUE(p.shape_error());
    p = good;
    p.knots.conservativeResize(7);
    EXPECT_TRUE(p.shape_error());
    p = good;
    // With irbkg 0 and nclamp 0 there are no Fourier or endpoint rows, so the residual length is
    // zero.
    p.irbkg = 0;
    p.nclamp = 0;
    EXPECT_EQ(p.shape_error(), "empty residual vector");
}

}  // namespace
