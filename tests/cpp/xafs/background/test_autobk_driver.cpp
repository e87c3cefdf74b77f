/*
 * Tests AUTOBK background removal: how settings are resolved, its helper steps, its errors, its
 * results and its behaviour under threads. Each case builds an energy/mu pair (a synthetic
 * spectrum with a known background and chi, or an XDI foil file), prepares a NormalizationMethod
 * and calls calc_background. That call fills unset settings, records ek0, writes k and chi into
 * the AUTOBK record and can update the normalization it is given. Failure tests check both the
 * error kind and the full display text. They also check that a failed run leaves k and chi unset.
 * Settings resolved before the failing step stay in the record.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "xafs/background.h"
#include "xafs/background/driver.h"
#include "xafs/forward_fft.h"
#include "xafs/normalization.h"
#include "xafs/number_format.h"
#include "xafs/window.h"
#include "support/xdi_columns.h"

using namespace xafs;

namespace {

// k = √((E − E0)·kEnergyToK) converts an energy above the edge, in eV, to k.
constexpr double kEnergyToK = 0.26246842396479836;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returning a Vector from the Map copies the data, so the result does not depend on v staying
// alive.
Vector to_vector(const std::vector<double>& v) {
    return Eigen::Map<const Vector>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// --- a synthetic spectrum with a known background and a known oscillation -----

constexpr double kE0 = 9000.0;

// Gives 0 at and below the edge. For example E = 9100 gives d = 100 and k = √26.25 ≈ 5.12.
double k_of(double energy) {
    const double d = energy - kE0;
    return d > 0 ? std::sqrt(d * kEnergyToK) : 0.0;
}

// One shell at R = 2.5 with a k-dependent amplitude, zero below the edge.
double true_chi(double k) {
    // The phase 2·2.5·k puts the peak near R = 2.5. The exp(−2·0.004·k²) term damps the amplitude
    // at high k, and (1 − e^{−k²}) makes it rise smoothly from zero at the edge.
    if (k <= 0.0) return 0.0;
    return 0.25 * std::sin(2.0 * 2.5 * k + 0.4) * std::exp(-2.0 * 0.004 * k * k) *
           (1.0 - std::exp(-k * k));
}

// Edge of height 1 at E0 on a sloping pre-edge, with a post-edge trend that
// falls slowly in k: all smooth on the scale of the spline above the edge.
double true_background(double energy) {
    // An arctan step of width 1.5 eV that goes from 0 well below E0 to 1 well above it, and equals
    // 0.5 at E0.
    const double step = 0.5 + std::atan((energy - kE0) / 1.5) / std::numbers::pi;
    const double k = k_of(energy);
    return 0.3 - 2e-5 * (energy - kE0) + step * (1.0 - 0.012 * k - 0.0015 * k * k);
}

struct Spectrum {
    Vector energy;
    Vector mu;
};

// Energy samples as a beamline scans them: coarse pre-edge, fine across the
// edge, uniform in k above it (to k = 16).
Spectrum synthetic_spectrum() {
    std::vector<double> e;
    // This loop gives 18 pre-edge samples (8800 … 8970) and the next loop gives 80 edge samples
    // (8980 … 9019.5). The k-uniform part therefore starts at index 98.
    for (double x = kE0 - 200; x < kE0 - 20; x += 10) e.push_back(x);
    for (double x = kE0 - 20; x < kE0 + 20; x += 0.5) e.push_back(x);
    // It starts at k(E0 + 20) ≈ 2.29 and steps 0.05 in k up to at most 16, turning each k back
    // into an energy.
    for (double k = k_of(kE0 + 20); k <= 16.0; k += 0.05) e.push_back(kE0 + k * k / kEnergyToK);
    Spectrum s;
    s.energy = to_vector(e);
    s.mu.resize(s.energy.size());
    for (Eigen::Index i = 0; i < s.energy.size(); ++i)
        s.mu[i] = true_background(s.energy[i]) + true_chi(k_of(s.energy[i]));
    return s;
}

// Normalization settings that fix E0 and the edge step, so that the
// background removal sees exactly the synthetic edge.
NormalizationMethod known_edge() {
    // Fixing e0 and edge_step means normalization detects nothing, so tests that edit these fields
    // control exactly what AUTOBK sees.
    PrePostEdge p;
    p.e0 = kE0;
    p.edge_step = 1.0;
    return NormalizationMethod(p);
}

// --- real spectra from tests/data ------------------------------------------------

// energy and the "mutrans" column of an XDI file in tests/data.
Spectrum read_xdi(const std::string& name) {
    // A missing or unreadable file records a test failure and returns an empty spectrum, so
    // callers' size assertions stop the test.
    const auto file = xdi_test::read(VELMORA_TEST_DATA_DIR, name);
    EXPECT_TRUE(file.has_value()) << name;
    return file ? Spectrum{file->energy, file->mu} : Spectrum{};
}

// Largest |chi(R)| below r_limit against the largest between r_lo and r_hi,
// with the usual display transform (k^2, KaiserBessel over k 2 .. 15).
struct RProfile {
    // Largest magnitude at r below r_limit.
    double low_r_max = 0.0;
    // Largest magnitude with r in [r_lo, r_hi], and the r where it occurs.
    double peak = 0.0;
    double peak_r = 0.0;
};

RProfile r_profile(const Vector& k, const Vector& chi, double r_limit, double r_lo, double r_hi) {
    // The transform uses XrayFFTF's own default settings. On failure every profile field stays 0.
    XrayFFTF ft;
    const auto ok = ft.xftf(k, chi);
    EXPECT_TRUE(ok.has_value()) << ok.error().to_string();
    RProfile p;
    if (!ok) return p;
    for (Eigen::Index i = 0; i < ft.r->size(); ++i) {
        const double r = (*ft.r)[i];
        const double mag = (*ft.chir_mag)[i];
        if (r < r_limit) p.low_r_max = std::max(p.low_r_max, mag);
        // The strict > keeps the first of equal maxima as the peak position.
        if (r >= r_lo && r <= r_hi && mag > p.peak) {
            p.peak = mag;
            p.peak_r = r;
        }
    }
    return p;
}

// Both ends of the k interval are included. Points outside it are ignored, so an empty interval
// gives 0.
double max_abs_error_in(const Vector& k, const Vector& chi, double k_lo, double k_hi) {
    double worst = 0.0;
    for (Eigen::Index j = 0; j < k.size(); ++j)
        if (k[j] >= k_lo && k[j] <= k_hi) worst = std::max(worst, std::abs(chi[j] - true_chi(k[j])));
    return worst;
}

// --- settings resolution and small helpers ---------------------------------------

TEST(AutobkFillParameter, ResolvesEveryUnsetSettingButEk0KmaxAndNknots) {
    // Every setting is cleared so that fill_parameter has to supply each default. ek0, kmax and
    // nknots have no fixed default and must stay unset.
    AUTOBK s;
    s.rbkg.reset(); s.kmin.reset(); s.kstep.reset(); s.nclamp.reset(); s.clamp_lo.reset();
    s.clamp_hi.reset(); s.nfft.reset(); s.kweight.reset(); s.dk.reset(); s.solver.reset();
    s.clamp_scale_policy.reset(); s.clamp_lambda.reset(); s.linear_regularization.reset();
    s.linear_condition_limit.reset(); s.linear_residual_ratio_limit.reset();
    s.linear_fallback_solver.reset(); s.linear_fallback_to_lm.reset();
    s.linear_workspace_cache.reset();
    s.fill_parameter();
    EXPECT_EQ(s.rbkg, 1.0);
    EXPECT_EQ(s.kmin, 0.0);
    EXPECT_EQ(s.kstep, 0.05);
    EXPECT_EQ(s.nclamp, 3);
    EXPECT_EQ(s.clamp_lo, 0);
    EXPECT_EQ(s.clamp_hi, 1);
    EXPECT_EQ(s.nfft, 2048);
    EXPECT_EQ(s.kweight, 1);
    EXPECT_EQ(s.dk, 0.1);
    EXPECT_EQ(s.solver, AUTOBKSolver::LinearDirect);
    EXPECT_EQ(s.clamp_scale_policy, AUTOBKClampScalePolicy::FixedPenalty);
    EXPECT_EQ(s.clamp_lambda, 0.001);
    EXPECT_EQ(s.linear_regularization, 0.0001);
    EXPECT_EQ(s.linear_condition_limit, 1e8);
    EXPECT_EQ(s.linear_residual_ratio_limit, 1.05);
    EXPECT_EQ(s.linear_fallback_solver, AUTOBKSolver::LegacyLm);
    EXPECT_EQ(s.linear_fallback_to_lm, true);
    EXPECT_EQ(s.linear_workspace_cache, true);
    EXPECT_FALSE(s.ek0 || s.kmax || s.nknots);

    // Set values stay.
    AUTOBK set;
    // Values set by the caller must come through fill_parameter unchanged, including a non-default
    // policy.
    set.rbkg = 1.7;
    set.nfft = 1024;
    set.clamp_scale_policy = AUTOBKClampScalePolicy::TwoPass;
    set.fill_parameter();
    EXPECT_EQ(set.rbkg, 1.7);
    EXPECT_EQ(set.nfft, 1024);
    EXPECT_EQ(set.clamp_scale_policy, AUTOBKClampScalePolicy::TwoPass);
}

// What was resolved before a failure stays in the record: the defaults at
// once, ek0 as soon as the edge is known.
TEST(AutobkFillParameter, ResolvedValuesSurviveALaterFailure) {
    const Spectrum data = synthetic_spectrum();
    // Zero kstep is rejected before the edge is used. The defaults filled at the start (rbkg,
    // fallback solver) are already stored, but ek0 is not.
    AUTOBK early;
    early.rbkg.reset();
    early.linear_fallback_solver.reset();
    early.kstep = 0.0;  // fails before the edge is looked at
    NormalizationMethod norm = known_edge();
    ASSERT_FALSE(early.calc_background(data.energy, data.mu, norm).has_value());
    EXPECT_EQ(early.rbkg, 1.0);
    EXPECT_EQ(early.linear_fallback_solver, AUTOBKSolver::LegacyLm);
    EXPECT_FALSE(early.ek0.has_value());

    AUTOBK late;
    // Negative kmax fails only at the knot domain, after ek0 has been taken from the normalization
    // E0. kmax itself keeps the caller's value.
    late.kmax = -1.0;  // fails once the k range is known
    ASSERT_FALSE(late.calc_background(data.energy, data.mu, norm).has_value());
    EXPECT_EQ(late.ek0, kE0);
    EXPECT_EQ(late.kmax, -1.0);
}

struct FallbackCase {
    // solver and to_lm are the caller's settings, and resolved is the fallback solver expected
    // after fill_parameter.
    std::optional<AUTOBKSolver> solver;
    std::optional<bool> to_lm;
    AUTOBKSolver resolved;
};

class AutobkFallbackResolution : public ::testing::TestWithParam<FallbackCase> {};

// An unset fallback solver becomes LegacyLm when to_lm is unset or true, and TrustRegionDogLeg
// when it is false. A fallback solver that is set stays as it is whatever the flag says, and an
// unset flag resolves to true.
TEST_P(AutobkFallbackResolution, FollowsTheFlagAsTheCallerLeftIt) {
    AUTOBK s;
    s.linear_fallback_solver = GetParam().solver;
    s.linear_fallback_to_lm = GetParam().to_lm;
    s.fill_parameter();
    EXPECT_EQ(s.linear_fallback_solver, GetParam().resolved);
    EXPECT_EQ(s.linear_fallback_to_lm, GetParam().to_lm.value_or(true));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutobkFallbackResolution,
    ::testing::Values(FallbackCase{std::nullopt, std::nullopt, AUTOBKSolver::LegacyLm},
                      FallbackCase{std::nullopt, true, AUTOBKSolver::LegacyLm},
                      FallbackCase{std::nullopt, false, AUTOBKSolver::TrustRegionDogLeg},
                      FallbackCase{AUTOBKSolver::TrustRegionDogLeg, true,
                                   AUTOBKSolver::TrustRegionDogLeg},
                      FallbackCase{AUTOBKSolver::LinearDirect, false, AUTOBKSolver::LinearDirect}));

// Gives 0, 1, 2, … for as long as the value is below x. A non-positive x or NaN gives an empty
// vector, 3.0 stops at 2, and 3.2 includes 3.
TEST(AutobkHelpers, ArangeCountsUpWhileBelowX) {
    EXPECT_EQ(dvector_arange(0.0).size(), 0);
    EXPECT_EQ(dvector_arange(-3.0).size(), 0);
    EXPECT_EQ(dvector_arange(kNaN).size(), 0);
    EXPECT_EQ(dvector_arange(0.5), (Vector(1) << 0.0).finished());
    EXPECT_EQ(dvector_arange(3.0), (Vector(3) << 0.0, 1.0, 2.0).finished());
    EXPECT_EQ(dvector_arange(3.2), (Vector(4) << 0.0, 1.0, 2.0, 3.0).finished());
    EXPECT_EQ(dvector_arange(301.0).size(), 301);
}

// The domain runs from the first anchor to the last, not from the smallest to the largest: (2, 3,
// 2) gives [2, 2]. It fails unless both ends are finite and first < last. The error text prints
// the ends as "NaN" and "inf".
TEST(AutobkHelpers, KnotDomainNeedsAFiniteProperInterval) {
    EXPECT_TRUE(AUTOBK::build_knot_domain((Vector(3) << 0.1, 2.0, 9.0).finished()).has_value());
    const struct {
        Vector anchors;
        const char* text;
    } cases[] = {
        {(Vector(3) << 2.0, 3.0, 2.0).finished(), "[2, 2]"},
        {(Vector(2) << 5.5, 1.0).finished(), "[5.5, 1]"},
        {(Vector(2) << kNaN, 1.0).finished(), "[NaN, 1]"},
        {(Vector(2) << 0.0, kInf).finished(), "[0, inf]"},
    };
    for (const auto& c : cases) {
        const auto r = AUTOBK::build_knot_domain(c.anchors);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), BackgroundError::Kind::InsufficientKRange);
        EXPECT_EQ(r.error().to_string(),
                  std::string("spline knot calculation failed: insufficient k-range ") + c.text);
    }
}

struct CountCase {
    const char* label;
    double rbkg;
    std::optional<std::int32_t> nknots;
    AUTOBKClampScalePolicy policy;
    double kmax;
    std::int32_t irbkg;
    // irbkg and nspl are the low-R bin count and the spline coefficient count that spline_counts
    // is expected to give for these settings and this k span.
    Eigen::Index nspl;
};

class AutobkCounts : public ::testing::TestWithParam<CountCase> {};

// Policies round x differently in these cases: FixedPenalty floors it (31.72 → 31, 3.7 → 3),
// TwoPass rounds it (3.7 → 4), and Fixed rounds halves away from zero (2.5 → 3). nknots and the
// rbkg cases give nspl 5 at the low end and 128 at the high end. An rbkg of 1e300 saturates irbkg
// at int32 max.
TEST_P(AutobkCounts, CoefficientsAndLowRBins) {
    const CountCase& c = GetParam();
    AUTOBK s;
    s.rbkg = c.rbkg;
    s.nknots = c.nknots;
    s.clamp_scale_policy = c.policy;
    s.fill_parameter();
    const auto counts = autobk_detail::spline_counts(s, c.kmax);
    EXPECT_EQ(counts.irbkg, c.irbkg);
    EXPECT_EQ(counts.nspl, c.nspl);
}

// With nfft 2048 and kstep 0.05, x = nspl0 * 2048 * 0.05 / (2 * span) + 1.
// span 15: nspl0 = floor(30/pi) = 9, x = 31.72. With nspl0 = 1, a span of
// 102.4/5.4 gives x = 3.7 and a span of 102.4/3 gives x = 2.5; an rbkg below
// two R steps (2 * 0.0307) counts the cutoff in double steps: x = 1.75.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutobkCounts,
    ::testing::Values(
        CountCase{"default_span15", 1.0, std::nullopt, AUTOBKClampScalePolicy::FixedPenalty, 15.0,
                  31, 10},
        CountCase{"default_span15_legacy", 1.0, std::nullopt, AUTOBKClampScalePolicy::Fixed, 15.0,
                  32, 10},
        CountCase{"x_3_7_floor", 0.1, std::nullopt, AUTOBKClampScalePolicy::FixedPenalty,
                  102.4 / 5.4, 3, 5},
        CountCase{"x_3_7_round", 0.1, std::nullopt, AUTOBKClampScalePolicy::TwoPass, 102.4 / 5.4,
                  4, 5},
        CountCase{"x_2_5_floor", 0.07, std::nullopt, AUTOBKClampScalePolicy::FixedPenalty,
                  102.4 / 3.0, 2, 5},
        CountCase{"x_2_5_round_half_away", 0.07, std::nullopt, AUTOBKClampScalePolicy::Fixed,
                  102.4 / 3.0, 3, 5},
        CountCase{"rbkg_below_two_r_steps", 0.05, std::nullopt, AUTOBKClampScalePolicy::Fixed,
                  102.4 / 3.0, 2, 5},
        CountCase{"nknots_below_range", 1.0, 3, AUTOBKClampScalePolicy::FixedPenalty, 15.0, 31, 5},
        CountCase{"nknots_above_range", 1.0, 500, AUTOBKClampScalePolicy::FixedPenalty, 15.0, 31,
                  128},
        CountCase{"nknots_negative", 1.0, -4, AUTOBKClampScalePolicy::FixedPenalty, 15.0, 31, 5},
        CountCase{"rbkg_saturates", 1e300, std::nullopt, AUTOBKClampScalePolicy::FixedPenalty, 15.0,
                  std::numeric_limits<std::int32_t>::max(), 128}),
    [](const auto& info) { return std::string(info.param.label); });

// Near the ends the neighbourhood is clamped to the data: an anchor on sample
// 2 averages samples 0, 2 (twice) and 7.
TEST(AutobkAnchors, AverageTheNearestSampleWithItsNeighbourhood) {
    // k runs from −0.1 in steps of 0.5 and mu = i², so each averaged value can be worked out by
    // hand. The neighbours sit five samples either side, clamped to 0 … 19.
    Vector k(20), mu(20);
    for (int i = 0; i < 20; ++i) {
        k[i] = -0.1 + 0.5 * i;
        mu[i] = i * i;
    }
    const auto a = autobk_detail::place_anchors(k, mu, 0.9, 9.4, 5);
    ASSERT_TRUE(a.has_value());
    // q = 0.9, 3.025, 5.15, 7.275, 9.4 -> samples 2, 6, 10, 15, 19.
    const double expected_k[] = {0.9, 2.9, 4.9, 7.4, 9.4};
    // Weights are 1, 2, 1 divided by 4. For sample 19 the upper neighbour is clamped to 19 itself,
    // so 361 appears three times.
    const double expected_value[] = {(0 + 2 * 4 + 49) * 0.25, (1 + 2 * 36 + 121) * 0.25,
                                     (25 + 2 * 100 + 225) * 0.25, (100 + 2 * 225 + 361) * 0.25,
                                     (196 + 2 * 361 + 361) * 0.25};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(a->k[i], expected_k[i]) << i;
        EXPECT_DOUBLE_EQ(a->value[i], expected_value[i]) << i;
    }
}

// --- failures, in the order of the steps ---------------------------------------------

struct FailureCase {
    // label names the generated test. edit changes the spectrum, settings or normalization so that
    // one step fails.
    const char* label;
    void (*edit)(Spectrum&, AUTOBK&, NormalizationMethod&);
    BackgroundError::Kind kind;
    const char* text;  // the whole display text, or a prefix ending in "..."
};

class AutobkFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AutobkFailure, ReportsTheStepsErrorAndStoresNoResult) {
    Spectrum data = synthetic_spectrum();
    AUTOBK s;
    NormalizationMethod norm = known_edge();
    GetParam().edit(data, s, norm);
    // Timing the call shows that oversized settings are rejected without building huge grids or
    // FFTs.
    const auto t0 = std::chrono::steady_clock::now();
    const auto result = s.calc_background(data.energy, data.mu, norm);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), GetParam().kind);
    std::string expected = GetParam().text;
    std::string got = result.error().to_string();
    // A text ending in "..." is compared only as a prefix, for messages whose tails depend on
    // computed numbers.
    if (expected.size() > 3 && expected.substr(expected.size() - 3) == "...") {
        expected.resize(expected.size() - 3);
        got = got.substr(0, expected.size());
    }
    EXPECT_EQ(got, expected) << result.error().to_string();
    // A failed run must leave neither k nor chi set.
    EXPECT_FALSE(s.k || s.chi);
    // Hostile sizes are refused before any work, not after it.
    EXPECT_LT(seconds, 5.0);
}

using K = BackgroundError::Kind;

// The cases follow the order in which calc_background runs its checks. Where several could fail,
// the one expected shows which check comes first.
INSTANTIATE_TEST_SUITE_P(
    Steps, AutobkFailure,
    ::testing::Values(
        FailureCase{"length_mismatch",
                    [](Spectrum& d, AUTOBK&, NormalizationMethod&) {
                        // Makes mu one sample shorter than energy.
                        d.mu.conservativeResize(d.mu.size() - 1);
                    },
                    K::Failed, "background calculation failed: data array length mismatch: ..."},
        FailureCase{"single_sample",
                    [](Spectrum& d, AUTOBK&, NormalizationMethod&) {
                        d.energy = Vector::Constant(1, 9000.0);
                        d.mu = Vector::Constant(1, 1.0);
                    },
                    K::Failed,
                    "background calculation failed: insufficient data: need at least 2 points, "
                    "got 1"},
        FailureCase{"non_finite",
                    [](Spectrum& d, AUTOBK&, NormalizationMethod&) {
                        // Index 7 is bad in both arrays but is reported once, and the indices come
                        // out in ascending order.
                        d.energy[7] = kInf;
                        d.mu[3] = kNaN;
                        d.mu[7] = kNaN;
                    },
                    K::Failed,
                    "background calculation failed: data contains non-finite values at indices: "
                    "[3, 7]"},
        FailureCase{"decreasing_energy",
                    [](Spectrum& d, AUTOBK&, NormalizationMethod&) {
                        // Places a smaller energy right after a larger one, so the check reports
                        // index 1 and its predecessor.
                        d.energy[0] = 8800.0;
                        d.energy[1] = 8790.5;
                    },
                    K::Failed,
                    "background calculation failed: energy must be monotonic non-decreasing, but "
                    "energy[1]=8790.5 is smaller than previous value 8800"},
        FailureCase{"fixed_penalty_needs_linear_direct",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod& n) {
                        // LegacyLm under the default FixedPenalty policy is rejected before
                        // normalization runs. The MBack method would fail if normalization were
                        // reached first.
                        s.solver = AUTOBKSolver::LegacyLm;
                        n = NormalizationMethod(MBack{});  // would fail if it ran
                    },
                    K::LinearSolverFailed,
                    "AUTOBK direct linear solver failed: FixedPenalty requires LinearDirect; select "
                    "Fixed or TwoPass for legacy solvers"},
        FailureCase{"fixed_penalty_settings",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.clamp_lambda = -1.0; },
                    K::LinearSolverFailed,
                    "AUTOBK direct linear solver failed: clamp_lambda must be finite and "
                    "nonnegative"},
        FailureCase{"rbkg_zero", [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.rbkg = 0.0; },
                    K::InvalidRbkg, "invalid rbkg parameter: 0 (must be > 0)"},
        FailureCase{"rbkg_nan", [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.rbkg = kNaN; },
                    K::InvalidRbkg, "invalid rbkg parameter: NaN (must be > 0)"},
        FailureCase{"kstep_negative",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.kstep = -0.05; },
                    K::Failed, "background calculation failed: invalid kstep: -0.05"},
        FailureCase{"kstep_inf", [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.kstep = kInf; },
                    K::Failed, "background calculation failed: invalid kstep: inf"},
        FailureCase{"nfft_zero", [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.nfft = 0; },
                    K::Failed, "background calculation failed: invalid nfft: 0"},
        FailureCase{"nfft_above_cap",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.nfft = (1 << 24) + 1; },
                    K::Failed, "background calculation failed: invalid nfft: 16777217"},
        FailureCase{"nfft_int_max",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) {
                        // Even int32 max is reported as an invalid nfft with its exact value, not
                        // overflowed into another number.
                        s.nfft = std::numeric_limits<std::int32_t>::max();
                    },
                    K::Failed, "background calculation failed: invalid nfft: 2147483647"},
        FailureCase{"grid_above_cap",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.kstep = 1e-12; },
                    K::Failed, "background calculation failed: invalid kstep: 0.000000000001"},
        FailureCase{"grid_just_above_cap",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) {
                        s.kmax = 10.0;
                        // With kmax 10 this step gives 2^20 + 1 grid points, one more than
                        // allowed. The error names kstep.
                        s.kstep = 10.0 / (1 << 20);  // 2^20 + 1 points
                    },
                    K::Failed, "background calculation failed: invalid kstep: ..."},
        FailureCase{"normalization_fails",
                    [](Spectrum&, AUTOBK&, NormalizationMethod& n) {
                        // MBack is not implemented, so the normalization error comes through
                        // inside the generic failure text.
                        n = NormalizationMethod(MBack{});
                    },
                    K::Failed,
                    "background calculation failed: normalization method not implemented: MBack "
                    "normalization"},
        FailureCase{"edge_step_not_finite",
                    [](Spectrum&, AUTOBK&, NormalizationMethod& n) {
                        // method_edge_step returns a reference into the method, so this edit
                        // changes the step that AUTOBK reads.
                        method_edge_step(n) = kInf;
                    },
                    K::Failed, "background calculation failed: edge_step is not finite: inf"},
        FailureCase{"fixed_penalty_zero_edge_step",
                    [](Spectrum&, AUTOBK&, NormalizationMethod& n) { method_edge_step(n) = 0.0; },
                    K::Failed,
                    "background calculation failed: FixedPenalty requires a positive edge step"},
        FailureCase{"negative_kmax",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.kmax = -1.0; },
                    K::InsufficientKRange,
                    "spline knot calculation failed: insufficient k-range [0, 0]"},
        FailureCase{"kmin_above_data",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.kmin = 30.0; },
                    K::InsufficientKRange,
                    "spline knot calculation failed: insufficient k-range [30, ..."},
        FailureCase{"grid_of_one_point",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) {
                        // The grid always starts at 0. With kmax 0.04 below one step of 0.05 it
                        // has a single point, which hits the two-point minimum.
                        s.kmin = -1.0;
                        s.kmax = 0.04;
                    },
                    K::Failed,
                    "background calculation failed: insufficient data: need at least 2 points, "
                    "got 1"},
        FailureCase{"window_beyond_grid",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) { s.dk = 100.0; },
                    K::Failed, "background calculation failed: invalid FFT window: ..."},
        FailureCase{"anchors_on_one_sample",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) {
                        // A k range narrower than the spacing of the samples.
                        s.kmin = 10.001;
                        // The range is narrower than the 0.05 sample spacing, so every anchor
                        // lands on the same sample and the knot domain collapses.
                        s.kmax = 10.002;
                        s.dk = 0.001;
                    },
                    K::InsufficientKRange,
                    "spline knot calculation failed: insufficient k-range [..."},
        FailureCase{"repeated_anchor_samples",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) {
                        // Ten anchors over a range holding fewer samples.
                        s.kmin = 10.0;
                        // Only about five samples lie in 10.0 … 10.2, so ten anchors reuse
                        // samples. FixedPenalty reports this as a knot error.
                        s.kmax = 10.2;
                        s.nknots = 10;
                    },
                    K::Failed,
                    "background calculation failed: cubic knots require at least four finite, "
                    "strictly increasing points"},
        FailureCase{"repeated_anchor_samples_legacy",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) {
                        s.kmin = 10.0;
                        s.kmax = 10.2;
                        s.nknots = 10;
                        // The same anchors under Fixed fail in the spline setup, with a different
                        // message.
                        s.clamp_scale_policy = AUTOBKClampScalePolicy::Fixed;
                    },
                    K::Failed,
                    "background calculation failed: spline inputs must be finite with strictly "
                    "increasing coordinates"},
        FailureCase{"repeated_energy_in_fit_region",
                    [](Spectrum& d, AUTOBK&, NormalizationMethod&) {
                        // Index 200 lies in the k-uniform part (k ≈ 7.4). A repeated energy there
                        // breaks the strictly increasing input that cubic interpolation needs.
                        d.energy[200] = d.energy[201];
                    },
                    K::Failed,
                    "background calculation failed: cubic interpolation requires at least four "
                    "finite, strictly increasing points and matching values"},
        FailureCase{"solver_error_passes_through",
                    [](Spectrum&, AUTOBK& s, NormalizationMethod&) {
                        // A condition number is never below 1, so a limit of 1 makes any
                        // fixed-penalty system count as ill-conditioned. The solver's error then
                        // reaches the caller unchanged.
                        s.linear_condition_limit = 1.0;
                    },
                    K::LinearSolverFailed,
                    "AUTOBK direct linear solver failed: rank-deficient or ill-conditioned "
                    "fixed-penalty system (condition ..."}),
    [](const auto& info) { return std::string(info.param.label); });

// --- main paths ------------------------------------------------------------------------

TEST(AutobkRun, DefaultRecordOnASpectrumWithoutNormalization) {
    const Spectrum data = synthetic_spectrum();
    AUTOBK s;
    // An empty optional asks calc_background to run and store a PrePostEdge normalization of its
    // own.
    std::optional<NormalizationMethod> norm;
    const auto ok = s.calc_background(data.energy, data.mu, norm);
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    ASSERT_TRUE(norm.has_value());
    const PrePostEdge& p = std::get<PrePostEdge>(*norm);
    ASSERT_TRUE(p.e0 && p.edge_step && p.norm);  // normalization ran first
    EXPECT_EQ(s.ek0, p.e0);
    EXPECT_EQ(s.rbkg, 1.0);
    EXPECT_EQ(s.kstep, 0.05);
    EXPECT_EQ(s.nfft, 2048);
    EXPECT_EQ(s.solver, AUTOBKSolver::LinearDirect);
    EXPECT_EQ(s.clamp_scale_policy, AUTOBKClampScalePolicy::FixedPenalty);
    EXPECT_FALSE(s.kmax || s.nknots);

    // k starts at 0 in steps of kstep up to the data's k limit.
    ASSERT_TRUE(s.k && s.chi);
    const double kmax_data = std::sqrt((data.energy[data.energy.size() - 1] - *p.e0) * kEnergyToK);
    // The +1 counts the k = 0 point and the 0.01 absorbs rounding just below a whole step. For
    // example, kmax_data 15.99 gives floor(319.8 + 1.01) = 320 points.
    EXPECT_EQ(s.k->size(), static_cast<Eigen::Index>(std::floor(kmax_data / 0.05 + 1.01)));
    EXPECT_EQ(s.chi->size(), s.k->size());
    for (Eigen::Index j = 0; j < s.k->size(); ++j) EXPECT_EQ((*s.k)[j], j * 0.05);
}

TEST(AutobkRun, GridFollowsKmaxAndAlwaysStartsAtZero) {
    const Spectrum data = synthetic_spectrum();
    const struct {
        double kmin, kmax;
        Eigen::Index points;
        double last;
    } cases[] = {{0.0, 15.0, 301, 15.0}, {0.0, 14.999, 300, 14.95}, {3.0, 12.0, 241, 12.0},
                 {0.0, 99.0, 320, 15.95}};  // kmax above the data is clipped to k = 16
    for (const auto& c : cases) {
        AUTOBK s;
        s.kmin = c.kmin;
        s.kmax = c.kmax;
        NormalizationMethod norm = known_edge();
        const auto ok = s.calc_background(data.energy, data.mu, norm);
        ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
        EXPECT_EQ(s.k->size(), c.points) << c.kmax;
        EXPECT_EQ((*s.k)[0], 0.0);
        EXPECT_NEAR((*s.k)[s.k->size() - 1], c.last, 1e-12);
        EXPECT_EQ(s.chi->size(), c.points);
        EXPECT_EQ(s.kmax, c.kmax);  // never written
    }
}

// ek0 inside the scan is used (and kept); one outside it, or not finite, is
// dropped together with the normalization E0, which is then detected again.
TEST(AutobkRun, Ek0OutsideTheScanOrNotFiniteIsDiscarded) {
    const Spectrum data = synthetic_spectrum();
    AUTOBK reference;
    NormalizationMethod reference_norm = known_edge();
    // With E0 cleared, normalization detects the edge itself. Every discarded ek0 below must
    // reproduce this run exactly.
    method_e0(reference_norm).reset();
    ASSERT_TRUE(reference.calc_background(data.energy, data.mu, reference_norm).has_value());
    const double detected = *method_e0(reference_norm);

    // NaN, ±inf, and energies below or above the scan are all dropped together with the matching
    // normalization E0.
    for (double ek0 : {kNaN, kInf, -kInf, 100.0, 1e6}) {
        AUTOBK s;
        s.ek0 = ek0;
        NormalizationMethod norm = known_edge();
        method_e0(norm) = ek0;
        const auto ok = s.calc_background(data.energy, data.mu, norm);
        ASSERT_TRUE(ok.has_value()) << ek0 << ": " << ok.error().to_string();
        EXPECT_EQ(method_e0(norm), detected) << ek0;
        EXPECT_EQ(s.ek0, detected) << ek0;
        EXPECT_EQ(*s.chi, *reference.chi) << ek0;
    }

    AUTOBK inside;
    // An ek0 inside the scan is used and kept even though normalization keeps its own E0 of kE0.
    inside.ek0 = kE0 + 3.0;  // differs from the normalization E0, still used
    NormalizationMethod norm = known_edge();
    ASSERT_TRUE(inside.calc_background(data.energy, data.mu, norm).has_value());
    EXPECT_EQ(inside.ek0, kE0 + 3.0);
    EXPECT_EQ(method_e0(norm), kE0);

    AUTOBK at_last_sample;
    at_last_sample.ek0 = data.energy[data.energy.size() - 1];  // closed interval: kept
    NormalizationMethod norm2 = known_edge();
    // ek0 at the last sample is kept, but the run fails because no k range remains above it.
    const auto r = at_last_sample.calc_background(data.energy, data.mu, norm2);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(at_last_sample.ek0, data.energy[data.energy.size() - 1]);
}

TEST(AutobkRun, LegacyPoliciesFloorTheEdgeStep) {
    const Spectrum data = synthetic_spectrum();
    AUTOBK s;
    s.clamp_scale_policy = AUTOBKClampScalePolicy::Fixed;
    NormalizationMethod norm = known_edge();
    // Fixed tolerates a zero edge step by flooring it, whereas FixedPenalty rejects it.
    method_edge_step(norm) = 0.0;
    const auto ok = s.calc_background(data.energy, data.mu, norm);
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    AUTOBK unit;
    unit.clamp_scale_policy = AUTOBKClampScalePolicy::Fixed;
    NormalizationMethod unit_norm = known_edge();
    ASSERT_TRUE(unit.calc_background(data.energy, data.mu, unit_norm).has_value());
    // chi scales with 1/edge: the floor 1e-12 in place of 1.
    for (Eigen::Index j = 40; j < s.chi->size(); j += 37)
        EXPECT_NEAR((*s.chi)[j] * 1e-12, (*unit.chi)[j], 1e-9 * std::abs((*unit.chi)[j]) + 1e-15);
}

struct SolverCase {
    AUTOBKClampScalePolicy policy;
    AUTOBKSolver solver;
    // FixedPenalty with LinearDirect is held to 0.01, and every other pair in the list to 0.02.
    double tolerance;  // largest |chi - true chi| over k 3 .. 13
};

class AutobkSolvers : public ::testing::TestWithParam<SolverCase> {};

// Every policy and solver gives back the known oscillation of a synthetic
// spectrum.
TEST_P(AutobkSolvers, RecoverTheKnownOscillation) {
    const Spectrum data = synthetic_spectrum();
    AUTOBK s;
    s.clamp_scale_policy = GetParam().policy;
    s.solver = GetParam().solver;
    NormalizationMethod norm = known_edge();
    const auto ok = s.calc_background(data.energy, data.mu, norm);
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    EXPECT_LT(max_abs_error_in(*s.k, *s.chi, 3.0, 13.0), GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, AutobkSolvers,
    ::testing::Values(
        SolverCase{AUTOBKClampScalePolicy::FixedPenalty, AUTOBKSolver::LinearDirect, 0.01},
        SolverCase{AUTOBKClampScalePolicy::Fixed, AUTOBKSolver::LinearDirect, 0.02},
        SolverCase{AUTOBKClampScalePolicy::Fixed, AUTOBKSolver::LegacyLm, 0.02},
        SolverCase{AUTOBKClampScalePolicy::Fixed, AUTOBKSolver::TrustRegionDogLeg, 0.02},
        SolverCase{AUTOBKClampScalePolicy::TwoPass, AUTOBKSolver::LinearDirect, 0.02},
        SolverCase{AUTOBKClampScalePolicy::TwoPass, AUTOBKSolver::LegacyLm, 0.02},
        SolverCase{AUTOBKClampScalePolicy::TwoPass, AUTOBKSolver::TrustRegionDogLeg, 0.02}));

// --- real spectra ------------------------------------------------------------------------

struct FoilCase {
    const char* file;
    // first_shell_r is the expected R of the largest |chi(R)| between 1.5 and 3.2, within 0.1.
    double first_shell_r;  // where the field's tools put the main |chi(R)| peak
};

class AutobkFoils : public ::testing::TestWithParam<FoilCase> {};

TEST_P(AutobkFoils, ChiOscillatesAboutZeroWithLittleLowRBackground) {
    const Spectrum data = read_xdi(GetParam().file);
    ASSERT_GT(data.energy.size(), 300);
    PrePostEdge pre_post;
    // Normalizing first gives AUTOBK an E0 and an edge step detected from the data itself, not
    // fixed values.
    const auto normalized = pre_post.normalize(data.energy, data.mu);
    ASSERT_TRUE(normalized.has_value()) << normalized.error().to_string();
    NormalizationMethod norm(pre_post);

    AUTOBK s;
    const auto ok = s.calc_background(data.energy, data.mu, norm);
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    const Vector& k = *s.k;
    const Vector& chi = *s.chi;

    // About zero: the k-weighted mean over the data range is small against
    // the k-weighted amplitude.
    double sum = 0.0, sum_abs = 0.0;
    for (Eigen::Index j = 0; j < k.size(); ++j)
        if (k[j] >= 2.0) {
            sum += chi[j] * k[j];
            sum_abs += std::abs(chi[j] * k[j]);
        }
    // Only k ≥ 2 is used. The signed k-weighted sum must stay below 5% of the unsigned one.
    EXPECT_LT(std::abs(sum), 0.05 * sum_abs);

    const RProfile p = r_profile(k, chi, 1.0, 1.5, 3.2);
    // Leftover background shows up below R = 1. It must stay under a tenth of the first-shell
    // peak.
    EXPECT_LT(p.low_r_max, 0.1 * p.peak) << "low-R " << p.low_r_max << " peak " << p.peak;
    EXPECT_NEAR(p.peak_r, GetParam().first_shell_r, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Foils, AutobkFoils,
                         ::testing::Values(FoilCase{"cu_metal_rt.xdi", 2.23},
                                           FoilCase{"fe_metal_rt.xdi", 2.17},
                                           FoilCase{"ni_metal_rt.xdi", 2.17}));

// A low-temperature foil is kept as its own suite, with a slightly larger first-shell R.
INSTANTIATE_TEST_SUITE_P(MoreFoils, AutobkFoils,
                         ::testing::Values(FoilCase{"cu_metal_10K.xdi", 2.27}));

// --- hostile settings ----------------------------------------------------------------------

// Settings that pass every up-front check but are extreme: each run ends
// quickly either with an error or with a finite chi on the grid, never with
// a non-finite result reported as success.
TEST(AutobkRun, ExtremeSettingsFailCleanlyOrGiveFiniteChi) {
    using Edit = void (*)(AUTOBK&);
    // Each edit changes one setting, or one setting plus the policy, on a fresh record. Every case
    // must end either as an error or as a finite chi.
    const Edit edits[] = {
        [](AUTOBK& s) { s.kmin = -kInf; },
        [](AUTOBK& s) { s.kmin = -1e308; },
        [](AUTOBK& s) { s.kmax = kInf; },
        [](AUTOBK& s) { s.kmax = kNaN; },
        [](AUTOBK& s) { s.dk = kInf; },
        [](AUTOBK& s) { s.dk = kNaN; },
        [](AUTOBK& s) { s.dk = -1.0; },
        [](AUTOBK& s) { s.rbkg = 1e-300; },
        [](AUTOBK& s) { s.rbkg = 1e300; },
        [](AUTOBK& s) { s.nknots = std::numeric_limits<std::int32_t>::min(); },
        [](AUTOBK& s) { s.nclamp = std::numeric_limits<std::int32_t>::max(); },
        [](AUTOBK& s) {
            s.clamp_lo = std::numeric_limits<std::int32_t>::min();
            s.clamp_hi = std::numeric_limits<std::int32_t>::min();
        },
        [](AUTOBK& s) { s.kweight = std::numeric_limits<std::int32_t>::max(); },
        [](AUTOBK& s) { s.kweight = -1; },
        [](AUTOBK& s) { s.nfft = 1; },
        [](AUTOBK& s) { s.nfft = 100; },
        [](AUTOBK& s) { s.kstep = 1e300; },
        [](AUTOBK& s) { s.clamp_lambda = 1e300; },
        [](AUTOBK& s) { s.window = FTWindow::Gaussian; },
        [](AUTOBK& s) {
            s.kweight = -1;
            s.clamp_scale_policy = AUTOBKClampScalePolicy::Fixed;
        },
        [](AUTOBK& s) {
            s.nfft = 1;
            s.clamp_scale_policy = AUTOBKClampScalePolicy::TwoPass;
        },
    };
    const Spectrum data = synthetic_spectrum();
    // index names the edit in failure messages because the lambdas have no labels.
    int index = 0;
    for (const Edit edit : edits) {
        AUTOBK s;
        edit(s);
        NormalizationMethod norm = known_edge();
        const auto ok = s.calc_background(data.energy, data.mu, norm);
        // On success k and chi must both be set, have the same length and contain only finite
        // values.
        if (ok) {
            ASSERT_TRUE(s.k && s.chi) << "case " << index;
            EXPECT_EQ(s.chi->size(), s.k->size()) << "case " << index;
            EXPECT_TRUE(s.chi->allFinite()) << "case " << index;
        } else {
            // On failure the message must not be empty, and neither k nor chi may be left set.
            EXPECT_FALSE(ok.error().to_string().empty());
            EXPECT_FALSE(s.k || s.chi) << "case " << index;
        }
        ++index;
    }
}

// --- threads ----------------------------------------------------------------------------------

// Different spectra processed on eight threads at once (sharing the solver
// caches) give exactly the results of one thread.
TEST(AutobkRun, EightThreadsGiveTheSingleThreadResults) {
    struct Job {
        Spectrum data;
        NormalizationMethod norm;
        AUTOBKClampScalePolicy policy;
        Vector expected;
    };
    std::vector<Job> jobs;
    // The expected chi for each file and policy is computed on one thread before any worker
    // starts. The workers only read jobs.
    for (const std::string& file : xdi_test::files())
        for (auto policy : {AUTOBKClampScalePolicy::FixedPenalty, AUTOBKClampScalePolicy::TwoPass}) {
            Job job{read_xdi(file), NormalizationMethod(PrePostEdge{}), policy, {}};
            ASSERT_TRUE(normalize(job.norm, job.data.energy, job.data.mu).has_value()) << file;
            AUTOBK s;
            s.clamp_scale_policy = policy;
            NormalizationMethod norm = job.norm;
            ASSERT_TRUE(s.calc_background(job.data.energy, job.data.mu, norm).has_value()) << file;
            job.expected = *s.chi;
            jobs.push_back(std::move(job));
        }

    // Each thread counts into its own slot, so no lock is needed and the counts are checked only
    // after join.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (std::size_t i = 0; i < jobs.size(); ++i) {
                    // Offsetting by t makes threads start on different jobs, so different spectra
                    // and policies run at the same time.
                    const Job& job = jobs[(i + static_cast<std::size_t>(t)) % jobs.size()];
                    AUTOBK s;
                    s.clamp_scale_policy = job.policy;
                    NormalizationMethod norm = job.norm;
                    const auto ok = s.calc_background(job.data.energy, job.data.mu, norm);
                    // Results are compared for exact equality, so any dependence on shared cache
                    // state between threads counts as a mismatch.
                    if (!ok || *s.chi != job.expected) ++mismatches[static_cast<std::size_t>(t)];
                }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
