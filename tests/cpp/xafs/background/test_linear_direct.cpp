/*
 * Checks the LinearDirect AUTOBK solver, built on problems from autobk_fixture's synthetic
 * spectrum with e0 9000. The tests cover the ridge schedule, how limits below one are raised,
 * exact failure messages, the Fixed and TwoPass clamp-scale policies, and the fallback to
 * iterative solvers. They also cover design_key, which identifies a design by a SipHash value plus
 * the full word list, and DesignMatrixCache. That cache is used standalone and as the process-wide
 * autobk_workspace_cache, which is shared across tests and threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/autobk_problem_fixture.h"
#include "xafs/background.h"
#include "xafs/background/autobk_spline.h"
#include "xafs/background/design_cache.h"
#include "xafs/background/linear_direct.h"
#include "xafs/background/siphash.h"

using namespace xafs;
using autobk_fixture::Settings;

namespace {

// e0 is forced to 9000 whatever cfg says, while every other setting is left as passed.
AUTOBKSpline synthetic_problem(Settings cfg = {}) {
    cfg.e0 = 9000.0;
    return autobk_fixture::build_problem(autobk_fixture::synthetic_spectrum(), cfg);
}

// Default AUTOBK settings with only the clamp-scale policy chosen, Fixed unless stated.
AUTOBK legacy_settings(AUTOBKClampScalePolicy policy = AUTOBKClampScalePolicy::Fixed) {
    AUTOBK s;
    s.clamp_scale_policy = policy;
    return s;
}

// Matches by hash alone and scans the process cache's hash list in order.
bool cache_holds(std::uint64_t hash) {
    const auto hashes = autobk_workspace_cache::CACHE().hashes();
    return std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
}

// --- ridge ladder and settings -----------------------------------------------

struct ScheduleCase {
    double ridge;
    std::vector<double> schedule;
};

class RidgeSchedule : public ::testing::TestWithParam<ScheduleCase> {};

// The schedule starts at the ridge and then climbs through every ladder value above it (1e-8,
// 1e-6, 1e-4, 1e-2, 1). For example, 1e-4 gives {1e-4, 1e-2, 1} and 0.5 gives {0.5, 1}. A negative
// or NaN ridge is treated as 0.
TEST_P(RidgeSchedule, StartsAtTheRidgeAndClimbsTheLadder) {
    EXPECT_EQ(linear_ridge_schedule(GetParam().ridge), GetParam().schedule);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RidgeSchedule,
    ::testing::Values(ScheduleCase{0.0, {0.0, 1e-8, 1e-6, 1e-4, 1e-2, 1.0}},
                      ScheduleCase{1e-4, {1e-4, 1e-2, 1.0}}, ScheduleCase{5.0, {5.0}},
                      ScheduleCase{0.5, {0.5, 1.0}},
                      ScheduleCase{-3.0, {0.0, 1e-8, 1e-6, 1e-4, 1e-2, 1.0}},
                      ScheduleCase{std::numeric_limits<double>::quiet_NaN(),
                                   {0.0, 1e-8, 1e-6, 1e-4, 1e-2, 1.0}}));

// With the fallback off, the rejection itself is returned. The message reports limit 1 rather than
// 0.5, which shows the limit was raised.
TEST(LinearDirect, ConditionLimitBelowOneIsRaisedToOne) {
    // Only a system with all singular values equal passes a limit of 1.
    AUTOBK s = legacy_settings();
    s.linear_condition_limit = 0.5;
    s.linear_fallback_to_lm = false;
    const auto solved = s.solve_spline_problem(synthetic_problem());
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error().kind(), BackgroundError::Kind::IllConditioned);
    const std::string text = solved.error().to_string();
    // rfind with start 0 tests for a prefix.
    EXPECT_EQ(text.rfind("AUTOBK direct solver rejected ill-conditioned system: condition proxy ", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - std::string(" exceeds limit 1").size()), " exceeds limit 1");
}

TEST(LinearDirect, ResidualRatioLimitBelowOneIsRaisedToOne) {
    // A huge ridge barely moves the coefficients: the ratio is just below 1.
    AUTOBK s = legacy_settings();
    s.linear_regularization = 1e6;
    s.linear_residual_ratio_limit = 0.9;
    s.linear_fallback_to_lm = false;
    const AUTOBKSpline p = synthetic_problem();
    // Called directly with the same ridge 1e6 and ratio 0.9, nothing raises the ratio, so the
    // solve is refused; through solve_spline_problem the same settings pass.
    const auto x = p.solve_linear_direct_for_scale(false, 1.0, 1e6, 1e8, 0.9);
    ASSERT_FALSE(x);
    EXPECT_EQ(x.error().to_string().rfind("AUTOBK direct linear solver failed: residual quality ratio 0.9", 0), 0u)
        << x.error().to_string();
    EXPECT_TRUE(s.solve_spline_problem(p)) << "ratio limit not raised to 1";
}

TEST(LinearDirect, ZeroBaseResidualIsAcceptedWithoutARatioTest) {
    AUTOBKSpline p = synthetic_problem();
    p.target.setZero();
    // A zero target gives a zero base residual, and the solver returns exactly zero coefficients.
    const auto x = p.solve_linear_direct_for_scale(false, 1.0, 1e-4, 1e8, 1.05);
    ASSERT_TRUE(x) << x.error().to_string();
    EXPECT_EQ(*x, Vector::Zero(p.coefficients.size()));
}

struct DirectFailure {
    const char* name;
    void (*spoil)(AUTOBKSpline&);
    const char* message;
};

// gtest prints a failing parameter by its name instead of its raw bytes.
void PrintTo(const DirectFailure& c, std::ostream* os) { *os << c.name; }

class DirectSolveFailure : public ::testing::TestWithParam<DirectFailure> {};

// The whole message must match exactly, not just its prefix.
TEST_P(DirectSolveFailure, Message) {
    AUTOBKSpline p = synthetic_problem();
    GetParam().spoil(p);
    const auto x = p.solve_linear_direct_for_scale(false, 1.0, 1e-4, 1e8, 1.05);
    ASSERT_FALSE(x);
    EXPECT_EQ(x.error().kind(), BackgroundError::Kind::LinearSolverFailed);
    EXPECT_EQ(x.error().to_string(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectSolveFailure,
    ::testing::Values(
        DirectFailure{"no_coefficients", [](AUTOBKSpline& p) { p.coefficients.resize(0); },
                      "AUTOBK direct linear solver failed: empty coefficient vector"},
        DirectFailure{"nan_target",
                      [](AUTOBKSpline& p) { p.target[5] = std::numeric_limits<double>::quiet_NaN(); },
                      "AUTOBK direct linear solver failed: non-finite base residual"},
        // A zero target keeps the base residual finite while the weighted
        // basis columns overflow the transform.
        DirectFailure{"overflowing_design",
                      [](AUTOBKSpline& p) {
                          p.target.setZero();
                          p.weight.setConstant(1e308);
                      },
                      "AUTOBK direct linear solver failed: non-finite design matrix"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- clamp-scale policies and the fallback -------------------------------------

TEST(LinearDirect, TwoPassSolvesAgainWithTheScaleOfTheFirstSolution) {
    // Nonzero end weights create endpoint rows, so the clamp scale actually changes the design.
    Settings cfg;
    cfg.clamp_lo = 1;
    cfg.clamp_hi = 2;
    const AUTOBKSpline p = synthetic_problem(cfg);
    const auto fixed = legacy_settings().solve_spline_problem(p);
    const auto two_pass = legacy_settings(AUTOBKClampScalePolicy::TwoPass).solve_spline_problem(p);
    ASSERT_TRUE(fixed && two_pass);

    // Fixed solves once at the scale of the starting coefficients, s0. TwoPass solves again at s1,
    // the scale of the Fixed solution. Exact equality pins both passes to these direct calls.
    const double s0 = p.clamp_scale(p.coefficients);
    EXPECT_EQ(fixed->coefficients, *p.solve_linear_direct_for_scale(true, s0, 1e-4, 1e8, 1.05));
    const double s1 = p.clamp_scale(fixed->coefficients);
    ASSERT_GT(std::abs(s1 - s0), 1e-12);
    EXPECT_EQ(two_pass->coefficients, *p.solve_linear_direct_for_scale(true, s1, 1e-4, 1e8, 1.05));
    EXPECT_NE(two_pass->coefficients, fixed->coefficients);
}

// Without endpoint rows the scale has no effect, so TwoPass matches Fixed and a direct solve at
// scale 1.
TEST(LinearDirect, TwoPassWithoutEndpointRowsSolvesOnce) {
    Settings cfg;
    cfg.nclamp = 0;
    const AUTOBKSpline p = synthetic_problem(cfg);
    const auto fixed = legacy_settings().solve_spline_problem(p);
    const auto two_pass = legacy_settings(AUTOBKClampScalePolicy::TwoPass).solve_spline_problem(p);
    ASSERT_TRUE(fixed && two_pass);
    EXPECT_EQ(two_pass->coefficients, fixed->coefficients);
    EXPECT_EQ(fixed->coefficients, *p.solve_linear_direct_for_scale(true, 1.0, 1e-4, 1e8, 1.05));
}

class RejectedDirectSolve : public ::testing::Test {
protected:
    void SetUp() override {
        settings = legacy_settings();
        // A limit of 1 rejects every rung of the ridge ladder, so each test here reaches the
        // fallback decision.
        settings.linear_condition_limit = 1.0;  // every rung is rejected
        settings.linear_fallback_solver.reset();
        settings.linear_fallback_to_lm.reset();
        problem = synthetic_problem();
        Settings cfg;
        cfg.with_jacobian = true;
        with_jacobian = synthetic_problem(cfg);
    }
    AUTOBK settings;
    // The fallback runs on the Jacobian-bearing problem, and the results are compared against
    // solving with_jacobian directly.
    AUTOBKSpline problem;        // as built for LinearDirect: no chi Jacobian
    AUTOBKSpline with_jacobian;  // as built for the iterative solvers
};

TEST_F(RejectedDirectSolve, UnsetFallbackRunsLegacyLm) {
    const auto solved = settings.solve_spline_problem(problem);
    ASSERT_TRUE(solved) << solved.error().to_string();
    const auto lm = AUTOBK::solve_lm_problem(with_jacobian);
    ASSERT_TRUE(lm);
    // An unset fallback gives the legacy LM result exactly, both coefficients and spline_jacobian.
    EXPECT_EQ(solved->coefficients, lm->coefficients);
    EXPECT_EQ(solved->spline_jacobian, with_jacobian.spline_jacobian);
}

TEST_F(RejectedDirectSolve, ExplicitFallbackRunsTheTrustRegion) {
    settings.linear_fallback_solver = AUTOBKSolver::TrustRegionDogLeg;
    const auto solved = settings.solve_spline_problem(problem);
    ASSERT_TRUE(solved) << solved.error().to_string();
    EXPECT_EQ(solved->coefficients, AUTOBK::solve_trust_region_problem(with_jacobian)->coefficients);
}

TEST_F(RejectedDirectSolve, WithoutFallbackTheDirectErrorIsReturned) {
    settings.linear_fallback_to_lm = false;
    const auto solved = settings.solve_spline_problem(problem);
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error().kind(), BackgroundError::Kind::IllConditioned);
}

TEST_F(RejectedDirectSolve, LinearDirectAsItsOwnFallbackFails) {
    settings.linear_fallback_solver = AUTOBKSolver::LinearDirect;
    const auto solved = settings.solve_spline_problem(problem);
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error().to_string(),
              "AUTOBK direct linear solver failed: LinearDirect cannot be used as the fallback "
              "solver for LinearDirect");
    // An accepted direct solve never consults the fallback.
    settings.linear_condition_limit = 1e8;
    EXPECT_TRUE(settings.solve_spline_problem(problem));
}

// --- geometry keys and the cache -------------------------------------------------

TEST(DesignKey, EveryGeometryValueCountsAndDataDoNot) {
    const AUTOBKSpline base = synthetic_problem();
    const DesignKey key = design_key(base, 1.0);
    auto differs = [&](void (*change)(AUTOBKSpline&), double scale = 1.0) {
        AUTOBKSpline p = base;
        change(p);
        const DesignKey other = design_key(p, scale);
        // A change counts only if it alters both the hash and the word list.
        return other.hash != key.hash && other.words != key.words;
    };
    EXPECT_TRUE(differs([](AUTOBKSpline& p) { p.clamp_lo = -1; }));
    EXPECT_TRUE(differs([](AUTOBKSpline& p) { p.kweight = 2; }));
    // A one-ulp move of a knot, kstep or the scale is enough to change the key.
    EXPECT_TRUE(differs([](AUTOBKSpline& p) { p.knots[5] = std::nextafter(p.knots[5], 100.0); }));
    EXPECT_TRUE(differs([](AUTOBKSpline& p) { p.weight[100] *= 1.0 + 1e-15; }));
    EXPECT_TRUE(differs([](AUTOBKSpline& p) { p.kstep = std::nextafter(p.kstep, 1.0); }));
    EXPECT_TRUE(differs([](AUTOBKSpline&) {}, std::nextafter(1.0, 2.0)));

    // Target, data_k and coefficients are data rather than geometry, so changing them leaves the
    // key equal.
    AUTOBKSpline data_only = base;
    data_only.target *= 2.0;
    data_only.data_k *= 0.5;
    data_only.coefficients.setConstant(3.0);
    EXPECT_EQ(design_key(data_only, 1.0), key);
}

TEST(SipHash, ReferenceVectorAndWordForm) {
    // SipHash-2-4 reference: key 00 01 … 0f, message 00 01 … 0e.
    std::vector<std::uint8_t> message(15);
    for (std::uint8_t i = 0; i < 15; ++i) message[i] = i;
    // SipHash-2-4 is given a 128-bit key as two 64-bit words and a byte message.
    EXPECT_EQ((siphash::hash<2, 4>(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message)),
              0xa129ca6149be45e5ULL);
    // Hashing words equals hashing their little-endian bytes.
    const std::vector<std::uint64_t> words = {1, 0x0123456789abcdefULL, ~0ULL};
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t w : words)
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    // hash_words feeds each word as eight little-endian bytes, so three words equal the 24 bytes
    // built above.
    EXPECT_EQ((siphash::hash_words<1, 3>(0, 0, words)), (siphash::hash<1, 3>(0, 0, bytes)));
}

std::shared_ptr<const LinearWorkspace> workspace_of(double value) {
    // A 1 × 1 design holding value, so each entry can be identified after lookup.
    return std::make_shared<const LinearWorkspace>(Eigen::MatrixXd::Constant(1, 1, value));
}

TEST(DesignMatrixCache, MostRecentlyUsedFirstAndCutToCapacity) {
    DesignMatrixCache cache(8);
    // Inserting nine keys into capacity 8 drops key 1; hashes() lists entries from most to least
    // recently used.
    for (std::uint64_t i = 1; i <= 9; ++i) cache.insert({i, {i}}, workspace_of(double(i)));
    EXPECT_EQ(cache.hashes(), (std::vector<std::uint64_t>{9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(cache.find({1, {1}}), nullptr);  // the least recently used fell off
    ASSERT_NE(cache.find({4, {4}}), nullptr);
    EXPECT_EQ(cache.hashes(), (std::vector<std::uint64_t>{4, 9, 8, 7, 6, 5, 3, 2}));
    // Inserting an existing key replaces its workspace and moves it to the front without adding a
    // second entry.
    cache.insert({7, {7}}, workspace_of(70.0));  // replaces, never duplicates
    EXPECT_EQ(cache.hashes(), (std::vector<std::uint64_t>{7, 4, 9, 8, 6, 5, 3, 2}));
    EXPECT_EQ(cache.find({7, {7}})->design()(0, 0), 70.0);
}

// A key matches only when both hash and words are equal, so two entries with hash 42 coexist.
TEST(DesignMatrixCache, EqualHashesWithDifferentValuesNeverMatch) {
    DesignMatrixCache cache(8);
    cache.insert({42, {1, 2, 3}}, workspace_of(1.0));
    EXPECT_EQ(cache.find({42, {1, 2, 4}}), nullptr);
    cache.insert({42, {1, 2, 4}}, workspace_of(2.0));
    EXPECT_EQ(cache.find({42, {1, 2, 3}})->design()(0, 0), 1.0);
    EXPECT_EQ(cache.find({42, {1, 2, 4}})->design()(0, 0), 2.0);
}

TEST(DesignMatrixCache, ProcessCacheIsReadAndWrittenOnlyWhenEnabled) {
    AUTOBKSpline p = synthetic_problem();
    p.kstep = 0.0500001;  // a geometry no other test uses
    const double scale = 1.25;
    const DesignKey key = design_key(p, scale);

    const auto before = autobk_workspace_cache::CACHE().hashes();
    // An uncached build leaves the process cache's hash list unchanged.
    const auto uncached = p.linear_design_matrix(scale, false);
    EXPECT_EQ(autobk_workspace_cache::CACHE().hashes(), before);

    // A planted entry under the same key is what an enabled cache returns.
    const auto planted = std::make_shared<const LinearWorkspace>(*uncached);
    autobk_workspace_cache::CACHE().insert(key, planted);
    // With the cache enabled, the returned matrix points into the planted workspace; a disabled
    // call builds its own matrix, and the hit moves the key to the front.
    EXPECT_EQ(p.linear_design_matrix(scale, true).get(), &planted->design());
    EXPECT_NE(p.linear_design_matrix(scale, false).get(), &planted->design());
    EXPECT_EQ(autobk_workspace_cache::CACHE().hashes().front(), key.hash);
}

TEST(DesignMatrixCache, NinthDistinctDesignEvictsTheLeastRecentlyUsed) {
    const AUTOBKSpline p = synthetic_problem();
    std::vector<std::uint64_t> hashes;
    // Scales 3 .. 11 give nine distinct designs, each exactly equal to
    // residual_jacobian_with_scale at the current coefficients.
    for (int i = 0; i < 9; ++i) {
        const double scale = 3.0 + i;
        hashes.push_back(design_key(p, scale).hash);
        const auto design = p.linear_design_matrix(scale, true);
        EXPECT_EQ(*design, p.residual_jacobian_with_scale(p.coefficients, scale));
    }
    EXPECT_EQ(autobk_workspace_cache::CACHE().hashes().size(), 8u);
    EXPECT_FALSE(cache_holds(hashes[0]));
    EXPECT_EQ(autobk_workspace_cache::CACHE().hashes().front(), hashes[8]);
    // Scale 7 is hashes[4]; a repeated request moves it back to the front.
    p.linear_design_matrix(3.0 + 4, true);  // a repeated design moves to the front
    EXPECT_EQ(autobk_workspace_cache::CACHE().hashes().front(), hashes[4]);
}

// Many threads solving geometries that differ in a single value, with more
// geometries than the cache holds, must each get exactly the answer of an
// uncached solve.
TEST(DesignMatrixCache, HammeredFromEightThreadsNeverGivesAWrongResult) {
    Settings cfg;
    cfg.clamp_lo = 1;
    const AUTOBKSpline base = synthetic_problem(cfg);
    constexpr int kGeometries = 12;
    std::vector<AUTOBKSpline> problems;
    std::vector<Vector> expected;
    for (int g = 0; g < kGeometries; ++g) {
        AUTOBKSpline p = base;
        // Nudging one weight by one ulp plus 1e-12 g makes every geometry distinct, and clamp_lo
        // -1 on every third geometry varies one more key field.
        p.weight[150] = std::nextafter(p.weight[150], 0.0) + 1e-12 * g;  // one value differs
        if (g % 3 == 1) p.clamp_lo = -1;
        problems.push_back(p);
        // Expected results come from uncached solves with the same scale, ridge and limits.
        const auto x = p.solve_linear_direct_for_scale(false, 1.5, 1e-4, 1e8, 1.05);
        ASSERT_TRUE(x);
        expected.push_back(*x);
    }

    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                // Because 5 is coprime to 12, sixty iterations cycle through all twelve geometries
                // five times per thread, with starting points spread by 7t.
                const int g = (t * 7 + i * 5) % kGeometries;
                const auto x = problems[g].solve_linear_direct_for_scale(true, 1.5, 1e-4, 1e8, 1.05);
                if (!x)
                    ++failed;
                else if (*x != expected[g])
                    ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    // The counters are atomic because all threads update them; every solve must succeed and match
    // bit for bit.
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(autobk_workspace_cache::CACHE().hashes().size(), 8u);
}

}  // namespace
