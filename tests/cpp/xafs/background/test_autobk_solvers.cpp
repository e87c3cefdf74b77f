/*
 * Tests the solvers of the AUTOBK spline problem: the direct linear solve, the trust-region DogLeg
 * and the legacy LM. Problems come from the synthetic spectrum at e0 9000 or from a Co metal XDI
 * file with e0 at its steepest rise. Each result is judged by the squared norm of the residual,
 * with a scale that varies with the coefficients. Other tests require that the solvers agree and
 * cut the objective far below its start value. They also require that the iterative solvers change
 * nothing but the coefficients, and that non-finite, over-budget or inconsistent problems fail
 * with exact messages and no crash. A last test reruns the trust-region solver concurrently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/autobk_problem_fixture.h"
#include "xafs/background.h"
#include "xafs/background/autobk_spline.h"
#include "xafs/background/iterative_solvers.h"

using namespace xafs;
using autobk_fixture::Settings;

namespace {

enum class Source { Synthetic, CoMetal };

AUTOBKSpline make_problem(Source source, Settings cfg) {
    if (source == Source::Synthetic) {
        cfg.e0 = 9000.0;
        return autobk_fixture::build_problem(autobk_fixture::synthetic_spectrum(), cfg);
    }
    // The measured spectrum is read from the test data directory; its e0 comes from the steepest
    // rise in that data, not from a fixed value.
    const auto s = autobk_fixture::load_xdi(std::string(VELMORA_TEST_DATA_DIR) + "/co_metal_rt.xdi");
    cfg.e0 = autobk_fixture::steepest_rise(s);
    return autobk_fixture::build_problem(s, cfg);
}

double objective(const AUTOBKSpline& p, const Vector& c) {
    // Passing no scale makes the endpoint rows use the scale derived from these coefficients, so
    // this is the clamped objective the solvers are judged by.
    return p.residual_vec_with_scale(c, std::nullopt).squaredNorm();
}

// Everything but the coefficients must come back as it went in.
void expect_only_coefficients_changed(const AUTOBKSpline& before, const AUTOBKSpline& after) {
    EXPECT_EQ(after.knots, before.knots);
    EXPECT_EQ(after.data_k, before.data_k);
    EXPECT_EQ(after.target, before.target);
    EXPECT_EQ(after.grid, before.grid);
    EXPECT_EQ(after.weight, before.weight);
    EXPECT_EQ(after.spline_jacobian, before.spline_jacobian);
    EXPECT_EQ(after.irbkg, before.irbkg);
    EXPECT_EQ(after.nclamp, before.nclamp);
    // Coefficient values are expected to change, so only their count is compared.
    EXPECT_EQ(after.coefficients.size(), before.coefficients.size());
}

class ClampFreeAgreement : public ::testing::TestWithParam<Source> {};

// Without endpoint rows the residual is affine in the coefficients, so the
// unregularized direct solve is the exact least-squares minimiser that both
// iterative solvers must reach.
TEST_P(ClampFreeAgreement, DirectAndIterativeSolversReachTheSameChi) {
    Settings cfg;
    cfg.nclamp = 0;
    cfg.with_jacobian = true;
    const AUTOBKSpline p = make_problem(GetParam(), cfg);

    // The direct solve returns a bare coefficient vector, while the iterative solvers return a
    // whole problem.
    const auto direct = p.solve_linear_direct_for_scale(false, 1.0, 0.0, 1e8, 1.05);
    ASSERT_TRUE(direct) << direct.error().to_string();
    const auto dogleg = AUTOBK::solve_trust_region_problem(p);
    ASSERT_TRUE(dogleg) << dogleg.error().to_string();
    const auto lm = AUTOBK::solve_lm_problem(p);
    ASSERT_TRUE(lm) << lm.error().to_string();
    expect_only_coefficients_changed(p, *dogleg);
    expect_only_coefficients_changed(p, *lm);

    const Vector chi = p.chi_for_coefs(*direct);
    const double size = chi.cwiseAbs().maxCoeff();
    // chi from each iterative solver must match the direct chi to within 1e-6 of the largest
    // |chi|.
    EXPECT_LT((p.chi_for_coefs(dogleg->coefficients) - chi).cwiseAbs().maxCoeff(), 1e-6 * size);
    EXPECT_LT((p.chi_for_coefs(lm->coefficients) - chi).cwiseAbs().maxCoeff(), 1e-6 * size);
    const double best = objective(p, *direct);
    // The fit must remove at least 99% of the starting objective before the objective values are
    // compared.
    EXPECT_LT(best, 0.01 * objective(p, p.coefficients));
    EXPECT_NEAR(objective(p, dogleg->coefficients), best, 1e-9 * best);
    EXPECT_NEAR(objective(p, lm->coefficients), best, 1e-9 * best);
}

INSTANTIATE_TEST_SUITE_P(Spectra, ClampFreeAgreement,
                         ::testing::Values(Source::Synthetic, Source::CoMetal),
                         [](const auto& info) {
                             return info.param == Source::Synthetic ? "synthetic" : "co_metal";
                         });

TEST(AUTOBKIterativeSolvers, BothMinimiseTheClampedObjectiveWithItsVaryingScale) {
    Settings cfg;
    cfg.nclamp = 3;
    cfg.clamp_lo = 1;
    cfg.clamp_hi = 2;
    cfg.with_jacobian = true;
    const AUTOBKSpline p = make_problem(Source::CoMetal, cfg);
    const auto dogleg = AUTOBK::solve_trust_region_problem(p);
    const auto lm = AUTOBK::solve_lm_problem(p);
    ASSERT_TRUE(dogleg) << dogleg.error().to_string();
    ASSERT_TRUE(lm) << lm.error().to_string();
    const double a = objective(p, dogleg->coefficients), b = objective(p, lm->coefficients);
    EXPECT_LT(a, 0.01 * objective(p, p.coefficients));
    // The two iterative solvers must agree to a relative 1e-6 on the clamped objective.
    EXPECT_NEAR(a, b, 1e-6 * a);
}

TEST(AUTOBKIterativeSolvers, MoreCoefficientsThanResidualsStillSolve) {
    Settings cfg;
    cfg.nclamp = 0;
    cfg.with_jacobian = true;
    AUTOBKSpline p = make_problem(Source::Synthetic, cfg);
    p.irbkg = 2;  // L = 4 residuals for 14 coefficients
    ASSERT_LT(p.residual_length(), p.coefficient_count());
    const double start = objective(p, p.coefficients);
    // Both results are built before the loop. Each must drive the objective below 1e-6 of its
    // start, even with fewer residuals than unknowns.
    for (const auto& solved : {AUTOBK::solve_trust_region_problem(p), AUTOBK::solve_lm_problem(p)}) {
        ASSERT_TRUE(solved) << solved.error().to_string();
        EXPECT_LT(objective(p, solved->coefficients), 1e-6 * start);
    }
}

// --- failures ---------------------------------------------------------------

// A negative kweight makes the weight at k = 0 non-finite, and with it the
// whole objective: no solver may report that as a fit.
class NonFiniteObjective : public ::testing::Test {
protected:
    void SetUp() override {
        Settings cfg;
        cfg.kweight = -1;
        cfg.with_jacobian = true;
        problem = make_problem(Source::Synthetic, cfg);
        // The fixture stops here unless the first weight really is non-finite, so every failure
        // below comes from that weight.
        ASSERT_FALSE(std::isfinite(problem.weight[0]));
    }
    AUTOBKSpline problem;
};

TEST_F(NonFiniteObjective, TrustRegionFailsInsteadOfReturningTheStartValues) {
    testing::internal::CaptureStderr();
    const auto solved = AUTOBK::solve_trust_region_problem(problem);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // Ceres stays silent
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error().kind(), BackgroundError::Kind::OptimizationFailed);
    EXPECT_EQ(solved.error().to_string(),
              "AUTOBK optimization failed: trust-region DogLeg solver failed: non-finite objective");
}

TEST_F(NonFiniteObjective, ReachedThroughTheDirectSolveFallback) {
    AUTOBK settings;
    settings.clamp_scale_policy = AUTOBKClampScalePolicy::Fixed;
    // The fixed scale policy with an emptied spline Jacobian routes solve_spline_problem to the
    // fallback solver, which must report the same error as a direct DogLeg call.
    settings.linear_fallback_solver = AUTOBKSolver::TrustRegionDogLeg;
    problem.spline_jacobian.resize(0, 0);  // as built for LinearDirect
    const auto solved = settings.solve_spline_problem(problem);
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error().to_string(),
              "AUTOBK optimization failed: trust-region DogLeg solver failed: non-finite objective");

    settings.linear_fallback_solver = AUTOBKSolver::LegacyLm;
    const auto lm = settings.solve_spline_problem(problem);
    ASSERT_FALSE(lm);
    // rfind at position 0 checks only the prefix, because the LM termination reason that follows
    // is not fixed by the test.
    EXPECT_EQ(lm.error().to_string().rfind("AUTOBK optimization failed: legacy LM terminated with ", 0),
              0u)
        << lm.error().to_string();
}

TEST(AUTOBKIterativeSolvers, LmFailsWhenItsEvaluationBudgetRunsOut) {
    Settings cfg;
    cfg.with_jacobian = true;
    AUTOBKSpline p = make_problem(Source::Synthetic, cfg);
    p.coefficients.setConstant(100.0);  // far from the solution
    LegacyLmSettings settings;
    settings.patience = 1;  // budget n + 1 residual evaluations
    const auto solved = solve_legacy_lm(p, settings);
    ASSERT_FALSE(solved);
    // The message must report the termination reason and exactly coefficient_count() + 1
    // evaluations.
    EXPECT_EQ(solved.error().to_string(),
              "AUTOBK optimization failed: legacy LM terminated with LostPatience after " +
                  std::to_string(p.coefficient_count() + 1) + " evaluations");
    // The default budget is enough from the same start.
    EXPECT_TRUE(AUTOBK::solve_lm_problem(p));
}

// Each case damages one field of a valid problem and gives the error text expected from each
// solver.
struct BadShape {
    const char* name;
    void (*spoil)(AUTOBKSpline&);
    const char* dogleg;  // text after "trust-region DogLeg solver failed: "
    const char* lm;      // text after "legacy LM terminated with "
};

void PrintTo(const BadShape& c, std::ostream* os) { *os << c.name; }

class InconsistentProblem : public ::testing::TestWithParam<BadShape> {};

// Sizes are checked before anything reaches Ceres, whose own checks abort.
TEST_P(InconsistentProblem, IsAnErrorNotACrash) {
    const auto& c = GetParam();
    Settings cfg;
    cfg.with_jacobian = true;
    AUTOBKSpline p = make_problem(Source::Synthetic, cfg);
    c.spoil(p);
    const auto dogleg = AUTOBK::solve_trust_region_problem(p);
    ASSERT_FALSE(dogleg);
    EXPECT_EQ(dogleg.error().to_string(),
              std::string("AUTOBK optimization failed: trust-region DogLeg solver failed: ") +
                  c.dogleg);
    const auto lm = AUTOBK::solve_lm_problem(p);
    ASSERT_FALSE(lm);
    EXPECT_EQ(lm.error().to_string(),
              std::string("AUTOBK optimization failed: legacy LM terminated with ") + c.lm);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InconsistentProblem,
    ::testing::Values(
        BadShape{"no_coefficients", [](AUTOBKSpline& p) { p.coefficients.resize(0); },
                 "empty coefficient vector", "NoParameters after 0 evaluations"},
        BadShape{"no_residuals",
                 [](AUTOBKSpline& p) {
                     p.irbkg = 0;
                     p.nclamp = 0;
                 },
                 "empty residual vector", "NoResiduals after 0 evaluations"},
        BadShape{"short_weight",
                 [](AUTOBKSpline& p) { p.weight.conservativeResize(p.grid.size() - 1); },
                 "grid, target and weight lengths differ (308, 308, 307)",
                 "WrongDimensions(\"grid, target and weight lengths differ (308, 308, 307)\") "
                 "after 0 evaluations"},
        BadShape{"zero_nfft", [](AUTOBKSpline& p) { p.nfft = 0; },
                 "nfft 0 outside 1 … 16777216",
                 "WrongDimensions(\"nfft 0 outside 1 … 16777216\") after 0 evaluations"},
        BadShape{"too_few_knots", [](AUTOBKSpline& p) { p.knots.conservativeResize(7); },
                 "7 knots are too few for a spline of order 3",
                 "WrongDimensions(\"7 knots are too few for a spline of order 3\") after 0 "
                 "evaluations"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- threads ------------------------------------------------------------------

TEST(AUTOBKIterativeSolvers, ConcurrentTrustRegionSolvesShareThePoolSafely) {
    Settings cfg;
    cfg.with_jacobian = true;
    const AUTOBKSpline p = make_problem(Source::CoMetal, cfg);
    const auto serial = AUTOBK::solve_trust_region_problem(p);
    ASSERT_TRUE(serial);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(6, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const auto solved = AUTOBK::solve_trust_region_problem(p);
                // Exact equality requires every concurrent solve to be as deterministic as the
                // serial one.
                if (!solved || solved->coefficients != serial->coefficients) ++mismatches[t];
            }
        });
    for (auto& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
