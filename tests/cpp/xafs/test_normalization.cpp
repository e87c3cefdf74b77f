/*
 * Tests pre/post-edge normalization: PrePostEdge fills in unset settings around an edge energy,
 * fits a pre-edge baseline and a post-edge polynomial, derives the edge step, and produces the
 * norm and flat curves. Settings it resolves are written back into the object, and the curves stay
 * unset when any step fails. The spectra come either from an analytic arctangent-step model or
 * from XDI foil files in the test data directory. The file also covers input validation, the exact
 * error texts, dispatch through the NormalizationMethod variant, XASSpectrum's normalize and
 * find_e0 stages, and the least-squares polyfit the post-edge fit relies on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "xafs/edge.h"
#include "xafs/mathutils.h"
#include "xafs/normalization.h"
#include "xafs/polyfit.h"
#include "xafs/xasspectrum.h"
#include "support/xdi_columns.h"

using namespace xafs;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Vector vec(std::vector<double> v) {
    return Eigen::Map<Vector>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// A K-edge-like spectrum on a uniform grid: sloped pre-edge line, an
// arctangent step of height `step` at `edge`, and a slowly falling post-edge.
struct Synthetic {
    // Energy grid and absorption, always of equal length.
    Vector energy, mu;
};

// With the defaults, n = round(800 / 1) + 1 = 801 samples from 7000 to 7800 eV, with the step
// centred at 7112.
Synthetic synthetic(double first = 7000, double last = 7800, double spacing = 1,
                    double edge = 7112, double step = 2.0) {
    // llround keeps a quotient such as 799.9999 from truncating one sample short; a 5 eV spacing
    // gives 800/5 + 1 = 161 samples.
    const auto n = static_cast<Eigen::Index>(std::llround((last - first) / spacing)) + 1;
    Synthetic s{Vector(n), Vector(n)};
    for (Eigen::Index i = 0; i < n; ++i) {
        const double e = first + spacing * static_cast<double>(i);
        s.energy[i] = e;
        // The rise goes from 0 well below the edge to 1 well above it, passing 0.5 exactly at the
        // edge with a half-width of 1.5 eV.
        const double rise = 0.5 + std::atan((e - edge) / 1.5) / std::numbers::pi;
        // A falling pre-edge line plus the step, which is damped by 1e-4 per eV above the edge to
        // give the post-edge a gentle downward trend.
        s.mu[i] = 0.3 - 2e-5 * (e - first) + step * rise * (1 - 1e-4 * std::max(e - edge, 0.0));
    }
    return s;
}

// Index of the sample closest to e, with ties going to the lower index. Every caller passes a
// non-empty, sorted grid.
Eigen::Index nearest(const Vector& energy, double e) {
    return static_cast<Eigen::Index>(*index_nearest_sorted(as_span(energy), e));
}

// Mean over the closed window [lo, hi]. An empty window returns NaN, so an EXPECT_NEAR against it
// fails instead of passing on a zero.
double mean_over(const Vector& energy, const Vector& values, double lo, double hi) {
    double sum = 0;
    int count = 0;
    for (Eigen::Index i = 0; i < energy.size(); ++i)
        if (energy[i] >= lo && energy[i] <= hi) sum += values[i], ++count;
    return count ? sum / count : kNaN;
}

// --- real spectra ----------------------------------------------------------------

class RealSpectrumNormalization : public ::testing::TestWithParam<const char*> {};

TEST_P(RealSpectrumNormalization, NormIsZeroBeforeAndOneAfterTheEdge) {
    // The parameter is the XDI file name; the reader returns energy and mu vectors.
    const auto s = xdi_test::read(VELMORA_TEST_DATA_DIR, GetParam());
    ASSERT_TRUE(s.has_value());
    PrePostEdge p;
    auto ok = p.normalize(s->energy, s->mu);
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();

    // Every setting resolved and written back, E0 the detected edge.
    ASSERT_TRUE(p.pre_edge_start && p.pre_edge_end && p.norm_start && p.norm_end &&
                p.norm_polyorder && p.n_victoreen && p.e0 && p.edge_step);
    // With no e0 given, normalize must land on exactly the edge the free find_e0 detects.
    EXPECT_EQ(*p.e0, *find_e0(s->energy, s->mu));
    // An unset n_victoreen resolves to 0, so the baseline stays a plain line in mu.
    EXPECT_EQ(*p.n_victoreen, 0);
    EXPECT_LT(*p.pre_edge_start, *p.pre_edge_end);
    EXPECT_LT(*p.norm_start, *p.norm_end);

    const Vector& E = s->energy;
    for (const OptVector* r : {&p.pre_edge, &p.post_edge, &p.norm, &p.flat}) {
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ((*r)->size(), E.size());
        EXPECT_TRUE((*r)->allFinite());
    }
    const double e0 = *p.e0;
    const Eigen::Index ie0 = nearest(E, e0);
    EXPECT_GT(*p.edge_step, 0);
    // The automatic edge step is the post-edge fit minus the pre-edge fit, taken at the sample
    // nearest e0.
    EXPECT_DOUBLE_EQ(*p.edge_step, (*p.post_edge)[ie0] - (*p.pre_edge)[ie0]);

    // Physically: ~0 before the edge, ~1 just above it; flat ~1 all along
    // the post-edge.
    EXPECT_NEAR(mean_over(E, *p.norm, E[0], e0 + *p.pre_edge_end), 0.0, 0.01);
    // The ranges are offsets from e0, hence e0 + pre_edge_end. Norm still carries the post-edge
    // trend, so it gets a 0.12 tolerance; flat removes that trend and must stay within 0.01.
    EXPECT_NEAR(mean_over(E, *p.norm, e0 + 20, e0 + 80), 1.0, 0.12);
    EXPECT_NEAR(mean_over(E, *p.flat, e0 + 50, E[E.size() - 1]), 1.0, 0.01);
    // Below the edge, flat is exactly norm.
    for (Eigen::Index i = 0; i < ie0; ++i) EXPECT_EQ((*p.flat)[i], (*p.norm)[i]);
}

// Each test is named after its data file through xdi_test::test_name.
INSTANTIATE_TEST_SUITE_P(Foils, RealSpectrumNormalization,
                         ::testing::Values("cu_metal_rt.xdi", "cu_metal_10K.xdi", "fe_metal_rt.xdi",
                                           "ni_metal_rt.xdi", "co_metal_rt.xdi", "fe2o3_rt.xdi"),
                         [](const auto& info) { return xdi_test::test_name(info.param); });

// --- resolution of unset settings ----------------------------------------------

TEST(FillParameter, AutomaticRangesAroundAGivenEdge) {
    // 7000..7800 eV in 1 eV steps, E0 at sample 112 (beyond the first 20, so
    // a 5 eV grid): pre-edge max(-110, -112) .. 5 round(-110/15) = -35,
    // post-edge end min(690, 688) = 688, start min(5 round(688/15), 25) = 25.
    const Synthetic s = synthetic();
    PrePostEdge p;
    p.e0 = 7112;
    ASSERT_TRUE(p.fill_parameter(s.energy, s.mu).has_value());
    // An e0 inside the data is kept unchanged.
    EXPECT_EQ(*p.e0, 7112);
    EXPECT_EQ(*p.pre_edge_start, -110);
    EXPECT_EQ(*p.pre_edge_end, -35);
    EXPECT_EQ(*p.norm_start, 25);
    EXPECT_EQ(*p.norm_end, 688);
    // The span 688 - 25 = 663 is at least 350, so by the thresholds in SettingResolution the order
    // resolves to 2.
    EXPECT_EQ(*p.norm_polyorder, 2);
    EXPECT_EQ(*p.n_victoreen, 0);
    // Resolution alone computes nothing.
    EXPECT_FALSE(p.edge_step || p.norm || p.pre_edge);
}

TEST(FillParameter, EdgeWithinTheFirstTwentySamplesUsesATwoEVGrid) {
    // E0 7015 at sample 15: pre-edge start max(2 round(-14/2), -15) = -14.
    const Synthetic s = synthetic(7000, 7300, 1, 7015);
    PrePostEdge p;
    p.e0 = 7015;
    ASSERT_TRUE(p.fill_parameter(s.energy, s.mu).has_value());
    EXPECT_EQ(*p.pre_edge_start, -14);
    EXPECT_EQ(*p.pre_edge_end, -5);  // 5 round(-14/15)
}

// The name labels the generated test; given sets settings before normalize, and check inspects
// them afterwards.
struct ResolutionCase {
    const char* name;
    std::function<void(PrePostEdge&)> given;
    std::function<void(const PrePostEdge&)> check;
};

class SettingResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(SettingResolution, IsWrittenBack) {
    const Synthetic s = synthetic();
    PrePostEdge p;
    // e0 is set before given runs, so cases that assign their own e0 replace it.
    p.e0 = 7112;
    GetParam().given(p);
    auto ok = p.normalize(s.energy, s.mu);
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    GetParam().check(p);
}

// The cases show that a post-edge span below 50 gives order 0, below 350 gives order 1, and
// otherwise order 2, with explicit orders clamped to 0..5. A pre-edge end defaults to 5
// round(start/15): -150 gives -50. Reversed ranges are stored lower first, but a norm_start within
// 10 of the end is moved to end - 10, so 52..50 becomes 40..50. An e0 past the second-to-last
// sample, or a non-finite e0, is replaced by detection.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingResolution,
    ::testing::Values(
        ResolutionCase{"PolyorderAboveFiveIsFive", [](auto& p) { p.norm_polyorder = 7; },
                       [](const auto& p) { EXPECT_EQ(*p.norm_polyorder, 5); }},
        ResolutionCase{"NegativePolyorderIsZero", [](auto& p) { p.norm_polyorder = -1; },
                       [](const auto& p) { EXPECT_EQ(*p.norm_polyorder, 0); }},
        ResolutionCase{"Span49_9GivesDegree0",
                       [](auto& p) { p.norm_start = 10, p.norm_end = 59.9; },
                       [](const auto& p) { EXPECT_EQ(*p.norm_polyorder, 0); }},
        ResolutionCase{"Span50GivesDegree1", [](auto& p) { p.norm_start = 10, p.norm_end = 60; },
                       [](const auto& p) { EXPECT_EQ(*p.norm_polyorder, 1); }},
        ResolutionCase{"Span349_9GivesDegree1",
                       [](auto& p) { p.norm_start = 10, p.norm_end = 359.9; },
                       [](const auto& p) { EXPECT_EQ(*p.norm_polyorder, 1); }},
        ResolutionCase{"Span350GivesDegree2", [](auto& p) { p.norm_start = 10, p.norm_end = 360; },
                       [](const auto& p) { EXPECT_EQ(*p.norm_polyorder, 2); }},
        ResolutionCase{"PreEdgeEndFromStart", [](auto& p) { p.pre_edge_start = -150; },
                       [](const auto& p) {
                           EXPECT_EQ(*p.pre_edge_start, -150);
                           EXPECT_EQ(*p.pre_edge_end, -50);
                       }},
        ResolutionCase{"PreEdgeRangeStoredLowerFirst",
                       [](auto& p) { p.pre_edge_start = -30, p.pre_edge_end = -100; },
                       [](const auto& p) {
                           EXPECT_EQ(*p.pre_edge_start, -100);
                           EXPECT_EQ(*p.pre_edge_end, -30);
                       }},
        ResolutionCase{"PostEdgeRangeSwappedWhenReversed",
                       [](auto& p) { p.norm_start = 100, p.norm_end = 50; },
                       [](const auto& p) {
                           EXPECT_EQ(*p.norm_start, 50);
                           EXPECT_EQ(*p.norm_end, 100);
                       }},
        ResolutionCase{"PostEdgeStartKeptTenBelowItsEnd",
                       [](auto& p) { p.norm_start = 52, p.norm_end = 50; },
                       [](const auto& p) {
                           EXPECT_EQ(*p.norm_start, 40);
                           EXPECT_EQ(*p.norm_end, 50);
                       }},
        ResolutionCase{"EdgeAtTheSecondToLastSampleIsKept", [](auto& p) { p.e0 = 7799; },
                       [](const auto& p) { EXPECT_EQ(*p.e0, 7799); }},
        ResolutionCase{"EdgeBeyondTheSecondToLastSampleIsDetected",
                       [](auto& p) { p.e0 = 7799.5; },
                       [](const auto& p) { EXPECT_NEAR(*p.e0, 7112, 1.0); }},
        ResolutionCase{"NonFiniteEdgeIsDetected", [](auto& p) { p.e0 = kNaN; },
                       [](const auto& p) { EXPECT_NEAR(*p.e0, 7112, 1.0); }},
        ResolutionCase{"EdgeAtTheFirstSampleIsKept",
                       [](auto& p) { p.e0 = 7000, p.pre_edge_start = 0, p.pre_edge_end = 20; },
                       [](const auto& p) { EXPECT_EQ(*p.e0, 7000); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the curves ------------------------------------------------------------------

TEST(Normalize, FlatFollowsNormBelowE0AndRemovesTheTrendAbove) {
    // Nothing is set, so e0, the ranges and the step are all resolved automatically.
    const Synthetic s = synthetic();
    PrePostEdge p;
    ASSERT_TRUE(p.normalize(s.energy, s.mu).has_value());
    const Eigen::Index ie0 = nearest(s.energy, *p.e0);
    // d is the fitted step curve in normalized units. Above e0, flat subtracts d and adds back d
    // at e0, so flat equals norm at e0 and the post-edge trend is removed beyond it.
    const Vector d = (*p.post_edge - *p.pre_edge) / *p.edge_step;
    for (Eigen::Index i = 0; i < s.energy.size(); ++i) {
        const double norm = (s.mu[i] - (*p.pre_edge)[i]) / *p.edge_step;
        EXPECT_DOUBLE_EQ((*p.norm)[i], norm);
        if (i < ie0)
            EXPECT_EQ((*p.flat)[i], (*p.norm)[i]);
        else
            EXPECT_DOUBLE_EQ((*p.flat)[i], (*p.norm)[i] - d[i] + d[ie0]);
    }
    // The synthetic pre-edge is an exact line and the post-edge trend is
    // smooth: the baseline reproduces the line and the step is ~2.
    EXPECT_NEAR((*p.pre_edge)[0], s.mu[0], 5e-3);
    EXPECT_NEAR(*p.edge_step, 2.0, 0.05);
}

TEST(Normalize, VictoreenExponentFitsTheLineToMuTimesEPower) {
    // Pre-edge mu = (a + b E) / E^2 exactly: with n_victoreen 2 the
    // baseline reproduces it everywhere below the edge.
    Synthetic s = synthetic();
    const auto pre = [](double e) { return (4e7 - 2e3 * e) / (e * e); };
    for (Eigen::Index i = 0; i < s.energy.size(); ++i)
        s.mu[i] = pre(s.energy[i]) + (s.energy[i] > 7112 ? 1.0 : 0.0);
    PrePostEdge p;
    p.e0 = 7112;
    p.n_victoreen = 2;
    ASSERT_TRUE(p.normalize(s.energy, s.mu).has_value());
    for (Eigen::Index i = 0; i < s.energy.size(); ++i)
        EXPECT_NEAR((*p.pre_edge)[i], pre(s.energy[i]), 1e-12 * std::abs(pre(s.energy[i])));
    EXPECT_NEAR(*p.edge_step, 1.0, 1e-9);
}

// A positive explicit step is used unchanged. A negative one is raised to 1e-12 and then divides
// norm, which makes norm huge but still counts as success.
TEST(Normalize, ExplicitEdgeStepIsUsedAndFlooredAtOnePicoUnit) {
    const Synthetic s = synthetic();
    PrePostEdge half;
    half.edge_step = 0.5;
    ASSERT_TRUE(half.normalize(s.energy, s.mu).has_value());
    EXPECT_EQ(*half.edge_step, 0.5);
    // Sample 700 is at 7700 eV, well above the edge.
    EXPECT_DOUBLE_EQ((*half.norm)[700], (s.mu[700] - (*half.pre_edge)[700]) / 0.5);

    PrePostEdge negative;
    negative.edge_step = -1;
    ASSERT_TRUE(negative.normalize(s.energy, s.mu).has_value());
    EXPECT_EQ(*negative.edge_step, 1e-12);
    EXPECT_DOUBLE_EQ((*negative.norm)[700], (s.mu[700] - (*negative.pre_edge)[700]) / 1e-12);
}

// The NaN mu at 300 and the infinite energy at 500 each remove one energy/mu pair, so 801 samples
// become 799.
TEST(Normalize, NonFinitePairsAreDropped) {
    Synthetic s = synthetic();
    s.mu[300] = kNaN;
    s.energy[500] = kInf;
    s.energy[501] = 7501;  // keep the remaining energies ascending
    PrePostEdge p;
    ASSERT_TRUE(p.normalize(s.energy, s.mu).has_value());
    EXPECT_EQ(p.norm->size(), s.energy.size() - 2);
    EXPECT_TRUE(p.flat->allFinite());
}

TEST(Normalize, RepeatedEnergiesAreAccepted) {
    Synthetic s = synthetic();
    // Duplicate energies at 49/50 and 399/400 must neither fail validation nor produce non-finite
    // curves.
    s.energy[50] = s.energy[49];
    s.energy[400] = s.energy[399];
    PrePostEdge p;
    auto ok = p.normalize(s.energy, s.mu);
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    EXPECT_TRUE(p.flat->allFinite());
}

// This fails only at the step check. The ranges and order resolved before it stay written back,
// the NaN step stays NaN rather than being floored the way -1 is, and none of the curves are
// stored.
TEST(Normalize, SettingsResolvedBeforeAFailureStayResolved) {
    const Synthetic s = synthetic();
    PrePostEdge p;
    p.e0 = 7112;
    p.norm_polyorder = 3;
    p.norm_start = 600;
    p.norm_end = 601;  // resolves to 591 .. 601: 10 samples, enough
    p.edge_step = kNaN;
    auto ok = p.normalize(s.energy, s.mu);
    ASSERT_FALSE(ok.has_value());
    EXPECT_EQ(ok.error().to_string(), "edge step is too small: NaN (minimum: 0.000000000001)");
    EXPECT_EQ(*p.pre_edge_start, -110);
    EXPECT_EQ(*p.norm_start, 591);
    EXPECT_TRUE(std::isnan(*p.edge_step));
    EXPECT_FALSE(p.norm || p.flat || p.pre_edge || p.post_edge);
}

// --- failures ----------------------------------------------------------------------

struct NormalizationFailure {
    // Name of the generated test.
    const char* name;
    // Modifies the default synthetic spectrum and the settings before normalize.
    std::function<void(Synthetic&, PrePostEdge&)> prepare;
    // Expected error kind.
    NormalizationError::Kind kind;
    // Expected message, compared verbatim.
    std::string text;
};

class NormalizeRejects : public ::testing::TestWithParam<NormalizationFailure> {};

TEST_P(NormalizeRejects, WithItsMessage) {
    Synthetic s = synthetic();
    PrePostEdge p;
    GetParam().prepare(s, p);
    auto ok = p.normalize(s.energy, s.mu);
    ASSERT_FALSE(ok.has_value());
    EXPECT_EQ(ok.error().kind(), GetParam().kind);
    EXPECT_EQ(ok.error().to_string(), GetParam().text);
    // No failure may leave a partial norm behind.
    EXPECT_FALSE(p.norm.has_value());
}

// In PreEdgePointsOverflowing, [7002, 7077] is the automatic range e0 - 110 .. e0 - 35. An E^200
// factor overflows a double at these energies, and the fit reports no usable points in that range.
// OneFinitePair drops the NaN and infinite mu, leaving 1 pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeRejects,
    ::testing::Values(
        NormalizationFailure{
            "LengthMismatch",
            [](auto& s, auto&) { s.energy = vec({1, 2, 3}), s.mu = vec({1, 2, 3, 4}); },
            NormalizationError::Kind::Failed,
            "normalization failed: data array length mismatch: energy has 3 points, mu has 4 "
            "points"},
        NormalizationFailure{
            "OneFinitePair",
            [](auto& s, auto&) { s.energy = vec({1, 2, 3}), s.mu = vec({kNaN, 2, kInf}); },
            NormalizationError::Kind::Failed,
            "normalization failed: insufficient data: need at least 2 points, got 1"},
        NormalizationFailure{
            "DecreasingEnergy",
            [](auto& s, auto&) { s.energy = vec({1, 3, 2}), s.mu = vec({1, 2, 3}); },
            NormalizationError::Kind::Failed,
            "normalization failed: energy must be monotonic non-decreasing, but energy[2]=2 is "
            "smaller than previous value 3"},
        NormalizationFailure{"EdgeFinderNeedsThreePoints",
                             [](auto& s, auto&) { s.energy = vec({1, 2}), s.mu = vec({1, 2}); },
                             NormalizationError::Kind::Failed,
                             "normalization failed: need at least 3 points"},
        NormalizationFailure{"PreEdgeRangeBeyondTheData",
                             [](auto&, auto& p) {
                                 // 7112 + 700 = 7812 to 7912 lies entirely above the last sample
                                 // at 7800.
                                 p.e0 = 7112, p.pre_edge_start = 700, p.pre_edge_end = 800;
                             },
                             NormalizationError::Kind::PreEdgeFitFailed,
                             "pre-edge fitting failed: not enough points in range [7812, 7912]"},
        NormalizationFailure{"PreEdgePointsOverflowing",
                             [](auto&, auto& p) { p.e0 = 7112, p.n_victoreen = 200; },
                             NormalizationError::Kind::PreEdgeFitFailed,
                             "pre-edge fitting failed: not enough points in range [7002, 7077]"},
        NormalizationFailure{"PostEdgeRangeBeyondTheData",
                             [](auto&, auto& p) {
                                 // 8012..8062 is past the data. The span of 50 resolves the order
                                 // to 1, hence "order 1 too high for 0 points".
                                 p.e0 = 7112, p.norm_start = 900, p.norm_end = 950;
                             },
                             NormalizationError::Kind::PostEdgeOrderTooHigh,
                             "post-edge fitting failed: polynomial order 1 too high for 0 points"},
        NormalizationFailure{"PostEdgeTooFewPointsForTheOrder",
                             [](auto& s, auto& p) {
                                 // On a 5 eV grid the 10 eV window e0 + 100 .. e0 + 110 holds too
                                 // few samples for a degree-5 polynomial.
                                 s = synthetic(7000, 7800, 5, 7110);
                                 p.e0 = 7110, p.norm_start = 100, p.norm_end = 110,
                                 p.norm_polyorder = 5;
                             },
                             NormalizationError::Kind::PostEdgeOrderTooHigh,
                             "post-edge fitting failed: polynomial order 5 too high for 2 points"},
        NormalizationFailure{"InfiniteEdgeStep", [](auto&, auto& p) { p.edge_step = kInf; },
                             NormalizationError::Kind::EdgeStepTooSmall,
                             "edge step is too small: inf (minimum: 0.000000000001)"},
        // An energy of exactly 0 eV with n_victoreen >= 1 makes the baseline
        // (c0 + c1 E) / E^n infinite there.
        NormalizationFailure{"BaselineInfiniteAtZeroEnergy",
                             [](auto& s, auto& p) {
                                 // The grid starts at exactly 0 eV, where dividing by E^1 is
                                 // infinite.
                                 s = synthetic(0, 400, 1, 200), p.e0 = 200, p.n_victoreen = 1;
                             },
                             NormalizationError::Kind::Failed,
                             "normalization failed: pre-edge baseline is not finite"},
        NormalizationFailure{"BaselineNaNWhenPowersUnderflow",
                             [](auto&, auto& p) {
                                 p.e0 = 7112, p.n_victoreen = -100;  // E^-100 underflows to 0
                             },
                             NormalizationError::Kind::Failed,
                             "normalization failed: pre-edge baseline is not finite"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValidateInputs, ListsEveryNonFiniteSample) {
    // Index 1 is flagged for the NaN energy and index 3 for the -inf mu; every non-finite position
    // in either array is listed.
    auto r = PrePostEdge::validate_inputs(vec({1, kNaN, 3, 4}), vec({1, 2, 3, -kInf}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), NormalizationError::Kind::Failed);
    EXPECT_EQ(r.error().to_string(),
              "normalization failed: data contains non-finite values at indices: [1, 3]");
    // Repeated energies and an all-zero mu still pass validation.
    EXPECT_TRUE(PrePostEdge::validate_inputs(vec({1, 1, 2}), vec({0, 0, 0})).has_value());
}

TEST(NormalizationMethod, DispatchesToTheSelectedMethod) {
    const Synthetic s = synthetic();
    // normalize works on the PrePostEdge held inside the variant, so its results are read back
    // with std::get.
    NormalizationMethod method = PrePostEdge{};
    ASSERT_TRUE(normalize(method, s.energy, s.mu).has_value());
    EXPECT_TRUE(std::get<PrePostEdge>(method).norm.has_value());

    // MBack is dispatched but reports MethodNotImplemented.
    NormalizationMethod mback = MBack{};
    auto r = normalize(mback, s.energy, s.mu);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), NormalizationError::Kind::MethodNotImplemented);
    EXPECT_EQ(r.error().to_string(), "normalization method not implemented: MBack normalization");
}

// --- the spectrum's stages ------------------------------------------------------------

TEST(SpectrumStages, NormalizeDetectsTheEdgeAndStoresTheResults) {
    const auto data = xdi_test::read(VELMORA_TEST_DATA_DIR, "cu_metal_rt.xdi");
    ASSERT_TRUE(data.has_value());
    auto spectrum = XASSpectrum::from_arrays(as_span(data->energy), as_span(data->mu));
    ASSERT_TRUE(spectrum.has_value());
    auto ok = spectrum->normalize();
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    // For this copper foil the detected edge is exactly 8981.0.
    EXPECT_EQ(*spectrum->e0(), 8981.0);
    ASSERT_TRUE(spectrum->norm() && spectrum->flat() && spectrum->pre_edge() &&
                spectrum->post_edge());
    EXPECT_EQ(spectrum->norm()->size(), data->energy.size());

    // Two samples build a spectrum, but edge detection needs three and reports the shortage
    // wrapped as a data error.
    auto two = XASSpectrum::from_arrays(std::vector<double>{1, 2}, std::vector<double>{3, 4});
    ASSERT_TRUE(two.has_value());
    auto failed = two->find_e0();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().to_string(),
              "data error: missing required data: need at least 3 points");
}

// --- polynomial fit --------------------------------------------------------------------

TEST(Polyfit, RecoversAnExactPolynomialOnXRayEnergies) {
    std::vector<double> x, y;
    const std::vector<double> c{-3.0, 2e-3, -4e-7, 1e-11};
    // About 217 samples of an exact cubic across 7100..7900 eV, where the raw powers of E differ
    // by about 12 orders of magnitude.
    for (double e = 7100; e <= 7900; e += 3.7) {
        x.push_back(e);
        y.push_back(c[0] + c[1] * e + c[2] * e * e + c[3] * e * e * e);
    }
    auto fit = polyfit(x, y, 3);
    ASSERT_TRUE(fit.has_value()) << fit.error();
    // The fitted curve, not the ill-conditioned coefficients, must match.
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double e = x[i];
        const auto& b = *fit;
        // An absolute 1e-9 on values of order unity checks the reconstructed curve, not the
        // individual coefficients.
        EXPECT_NEAR(b[0] + b[1] * e + b[2] * e * e + b[3] * e * e * e, y[i], 1e-9);
    }
    auto line = polyfit(std::vector<double>{1, 2, 3}, std::vector<double>{1, 3, 5}, 1);
    ASSERT_TRUE(line.has_value());
    // The points (1, 1), (2, 3), (3, 5) lie on y = 2x - 1.
    EXPECT_NEAR((*line)[0], -1, 1e-14);
    EXPECT_NEAR((*line)[1], 2, 1e-14);
}

TEST(Polyfit, UndeterminedCoefficientsGetTheMinimumNormSolution) {
    // All x equal: any line through (2, mean y) fits; the minimum-norm one
    // is c0 + 2 c1 = 4 with c1 = 2 c0 (in the scaled columns' metric).
    auto fit = polyfit(std::vector<double>{2, 2, 2}, std::vector<double>{3, 4, 5}, 1);
    ASSERT_TRUE(fit.has_value()) << fit.error();
    EXPECT_TRUE(fit->allFinite());
    EXPECT_NEAR((*fit)[0] + 2 * (*fit)[1], 4.0, 1e-12);
}

// Rejected in turn: a length mismatch, no points, a negative degree, degree 3 with only 3 points
// (4 coefficients), a degree whose coefficient count overflows int, a NaN value, and x near 1e200,
// whose square overflows a double.
TEST(Polyfit, RejectsUnusableInput) {
    const std::vector<double> x{1, 2, 3}, y{1, 2, 3};
    EXPECT_FALSE(polyfit(x, std::vector<double>{1, 2}, 1).has_value());
    EXPECT_FALSE(polyfit(std::vector<double>{}, std::vector<double>{}, 0).has_value());
    EXPECT_FALSE(polyfit(x, y, -1).has_value());
    EXPECT_FALSE(polyfit(x, y, 3).has_value());
    EXPECT_FALSE(polyfit(x, y, std::numeric_limits<int>::max()).has_value());
    EXPECT_FALSE(polyfit(x, std::vector<double>{1, kNaN, 3}, 1).has_value());
    EXPECT_FALSE(polyfit(std::vector<double>{1e200, 2e200, 3e200}, y, 2).has_value());
}

}  // namespace
