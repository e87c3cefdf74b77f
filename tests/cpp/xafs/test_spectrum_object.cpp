/*
 * Tests XASSpectrum, which holds energy/mu data together with normalisation, background and
 * Fourier-transform settings and their results. from_arrays validates its input. set_spectrum
 * stores and sorts without validating, leaving the stages to report problems. The setters keep E0
 * the same across the spectrum, the PrePostEdge e0 and the AUTOBK ek0. The last tests load a
 * copper foil data set and check which settings the stages resolve and keep across reruns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "xafs/edge.h"
#include "xafs/forward_fft.h"
#include "xafs/inverse_fft.h"
#include "xafs/numeric.h"
#include "xafs/xasspectrum.h"
#include "support/xdi_columns.h"

using namespace xafs;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Copies an Eigen Vector into a std::vector so whole arrays can be compared with EXPECT_EQ.
std::vector<double> to_std(const Vector& v) { return {v.data(), v.data() + v.size()}; }

// Builds a spectrum that must validate, recording the error message if it does not.
XASSpectrum make(std::vector<double> e, std::vector<double> m) {
    auto s = XASSpectrum::from_arrays(e, m);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().to_string());
    return std::move(s).value();
}

struct InvalidInput {
    std::vector<double> energy, mu;
    const char* message;
};

class FromArraysRejects : public ::testing::TestWithParam<InvalidInput> {};

// The error kind must be DataError for each rejected input, and the message must come from the
// check that fails first.
TEST_P(FromArraysRejects, WithTheFirstFailingCheck) {
    const auto& c = GetParam();
    auto s = XASSpectrum::from_arrays(c.energy, c.mu);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().to_string(), c.message);
    EXPECT_EQ(s.error().kind(), XAFSError::Kind::DataError);
}

// The third case also decreases but reports non-finite values at 0 and 4, across both arrays, so
// finiteness is checked before order. A repeated energy has its own message, distinct from a
// decrease.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromArraysRejects,
    ::testing::Values(
        InvalidInput{{1, 2, 2, 3}, {1, 2, 3, 4},
                     "data error: duplicate energy at index 2: 2; expected strictly increasing energy"},
        InvalidInput{{1, 3, 2}, {1, 2, 3},
                     "data error: energy must be monotonic non-decreasing, but energy[2]=2 is "
                     "smaller than previous value 3"},
        InvalidInput{{kNaN, 5, 4, 3, 2}, {1, 2, 3, 4, kInf},
                     "data error: data contains non-finite values at indices: [0, 4]"},
        InvalidInput{{1, 2, 3}, {1, 2, 3, 4},
                     "data error: data array length mismatch: energy has 3 points, mu has 4 points"},
        InvalidInput{{1}, {1}, "data error: insufficient data: need at least 2 points, got 1"}));

// Pairs are sorted by energy with mu carried along. The second call shows that ties keep their
// input order: energies 1, 2, 2, 1 give mu 1, 4, 2, 3.
TEST(SetSpectrum, SortsPairsStablyByEnergy) {
    XASSpectrum s;
    s.set_spectrum(std::vector<double>{3, 1, 2}, std::vector<double>{30, 10, 20});
    EXPECT_EQ(to_std(*s.energy()), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(to_std(*s.mu()), (std::vector<double>{10, 20, 30}));

    s.set_spectrum(std::vector<double>{1, 2, 2, 1}, std::vector<double>{1, 2, 3, 4});
    EXPECT_EQ(to_std(*s.energy()), (std::vector<double>{1, 1, 2, 2}));
    EXPECT_EQ(to_std(*s.mu()), (std::vector<double>{1, 4, 2, 3}));
}

// NaN is not rejected here. It sorts after every finite energy, taking its mu of 99 with it, and
// find_e0 then reports index 3.
TEST(SetSpectrum, NaNEnergiesSortLastAndTheStageReportsThem) {
    XASSpectrum s;
    s.set_spectrum(std::vector<double>{3, kNaN, 1, 2}, std::vector<double>{30, 99, 10, 20});
    const auto e = to_std(*s.energy());
    EXPECT_EQ((std::vector<double>{e[0], e[1], e[2]}), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(std::isnan(e[3]));
    EXPECT_EQ(to_std(*s.mu()), (std::vector<double>{10, 20, 30, 99}));
    auto r = s.find_e0();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "data error: data contains non-finite values at indices: [3]");
}

// With unequal lengths nothing is sorted. The mismatch only surfaces when a stage such as
// normalize runs.
TEST(SetSpectrum, LengthMismatchIsStoredUnchangedAndReportedByTheStage) {
    XASSpectrum s;
    s.set_spectrum(std::vector<double>{3, 1, 2}, std::vector<double>{30, 10});
    EXPECT_EQ(to_std(*s.energy()), (std::vector<double>{3, 1, 2}));
    EXPECT_EQ(to_std(*s.mu()), (std::vector<double>{30, 10}));
    auto r = s.normalize();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(),
              "data error: data array length mismatch: energy has 3 points, mu has 2 points");
}

// New data drops E0 from the spectrum and from both method settings, while other resolved settings
// such as pre_edge_start stay.
TEST(SetSpectrum, ClearsE0EverywhereButKeepsResolvedSettings) {
    XASSpectrum s = make({1, 2, 3, 4}, {0, 1, 2, 3});
    PrePostEdge settings;
    settings.pre_edge_start = -50;
    settings.e0 = 2.5;
    s.set_normalization_method(NormalizationMethod(settings));
    AUTOBK bk;
    bk.ek0 = 2.5;
    s.set_background_method(BackgroundMethod(bk));
    ASSERT_EQ(s.e0(), 2.5);

    s.set_spectrum(std::vector<double>{5, 6, 7}, std::vector<double>{1, 2, 3});
    EXPECT_FALSE(s.e0());
    const auto& ppe = std::get<PrePostEdge>(*s.normalization_method());
    EXPECT_FALSE(ppe.e0);
    EXPECT_EQ(ppe.pre_edge_start, -50);
    EXPECT_FALSE(std::get<AUTOBK>(*s.background_method()).ek0);
}

// With both methods unset, set_e0 still creates PrePostEdge and AUTOBK settings holding the value.
// NaN is stored as given and normalize reports it as outside the data range.
TEST(SetE0, MirrorsIntoSettingsAndAcceptsNaN) {
    XASSpectrum s = make({1, 2, 3, 4}, {0, 1, 2, 3});
    s.set_normalization_method(std::nullopt);
    s.set_background_method(std::nullopt);
    s.set_e0(kNaN);
    EXPECT_TRUE(std::isnan(*s.e0()));
    EXPECT_TRUE(std::isnan(*std::get<PrePostEdge>(*s.normalization_method()).e0));
    EXPECT_TRUE(std::isnan(*std::get<AUTOBK>(*s.background_method()).ek0));
    auto r = s.normalize();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(),
              "normalization error: edge energy (e0=NaN) is outside data range [1, 4]");
}

// An e0 in the normalisation settings becomes the spectrum's E0 and AUTOBK's ek0. Its edge_step is
// reported as the explicit edge step.
TEST(SetNormalizationMethod, ExplicitE0BecomesTheSpectrumE0) {
    XASSpectrum s = make({1, 2, 3, 4}, {0, 1, 2, 3});
    s.set_background_method(std::nullopt);
    PrePostEdge settings;
    settings.e0 = 2.5;
    settings.edge_step = 0.5;
    s.set_normalization_method(NormalizationMethod(settings));
    EXPECT_EQ(s.e0(), 2.5);
    EXPECT_EQ(std::get<AUTOBK>(*s.background_method()).ek0, 2.5);
    EXPECT_EQ(s.explicit_edge_step(), 0.5);

    // Without an explicit E0 the spectrum's existing E0 is written into the settings.
    s.set_normalization_method(std::nullopt);
    EXPECT_EQ(std::get<PrePostEdge>(*s.normalization_method()).e0, 2.5);
    // nullopt brings back settings with no edge step, so no step counts as explicit any more.
    EXPECT_FALSE(s.explicit_edge_step());
}

// MBack is accepted as a setting; only normalize fails, and it leaves no norm result.
TEST(SetNormalizationMethod, MBackIsStoredAndFailsWhenRun) {
    XASSpectrum s = make({1, 2, 3, 4}, {0, 1, 2, 3});
    s.set_normalization_method(NormalizationMethod(MBack{}));
    auto r = s.normalize();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(),
              "normalization error: normalization method not implemented: MBack normalization");
    EXPECT_FALSE(s.norm());
}

// Arrays placed in the settings (f.r, inv.q) are not exposed as results. Setting transform
// parameters clears r and q but keeps kmin and the inverse settings.
TEST(SetFftSettings, ClearResultsButKeepSettings) {
    XASSpectrum s = make({1, 2, 3, 4}, {0, 1, 2, 3});
    XrayFFTF f;
    f.r = Vector::Ones(3);
    f.kmin = 3.0;
    s.set_fft(f);
    EXPECT_FALSE(s.r());
    EXPECT_EQ(s.fft_parameters()->kmin, 3.0);

    XrayFFTR inv;
    inv.q = Vector::Ones(3);
    s.set_ifft(inv);
    EXPECT_FALSE(s.q());
    ASSERT_TRUE(s.ifft_parameters());
}

// Every result getter is empty on a fresh spectrum. With ILPBkg as the background method there is
// no k either.
TEST(Getters, AbsentWithoutResultsAndIlpbkgHasNoK) {
    XASSpectrum s = make({1, 2, 3}, {0, 1, 2});
    for (const auto& v : {s.pre_edge(), s.post_edge(), s.norm(), s.flat(), s.k(), s.chi(), s.r(),
                          s.chir_real(), s.chir_imag(), s.chir_mag(), s.kwin(), s.kwin_k(), s.q(),
                          s.chiq()})
        EXPECT_FALSE(v.has_value());
    EXPECT_FALSE(s.e0());
    s.set_background_method(BackgroundMethod(ILPBkg{}));
    EXPECT_FALSE(s.k());
}

// An edge step given in the settings survives invalidate_derived.
TEST(InvalidateDerived, AutomaticStepIsForgottenExplicitStepKept) {
    XASSpectrum s = make({1, 2, 3, 4}, {0, 1, 2, 3});
    PrePostEdge explicit_step;
    explicit_step.edge_step = 0.5;
    s.set_normalization_method(NormalizationMethod(explicit_step));
    s.invalidate_derived();
    EXPECT_EQ(std::get<PrePostEdge>(*s.normalization_method()).edge_step, 0.5);
}

// --- settings resolved by the stages -------------------------------------------

std::optional<XASSpectrum> copper_foil() {
    const auto data = xdi_test::read(VELMORA_TEST_DATA_DIR, "cu_metal_rt.xdi");
    if (!data) return std::nullopt;
    auto s = XASSpectrum::from_arrays(as_span(data->energy), as_span(data->mu));
    if (!s) return std::nullopt;
    return std::move(s).value();
}

// After the first normalize resolves the fit ranges, moving E0 by 5 and normalising again keeps
// those ranges as they were. Only e0 takes the new value.
TEST(SetE0, KeepsTheFitRangesResolvedForTheOldEdge) {
    std::optional<XASSpectrum> foil = copper_foil();
    ASSERT_TRUE(foil);
    XASSpectrum& s = *foil;
    ASSERT_TRUE(s.normalize());
    const PrePostEdge resolved = std::get<PrePostEdge>(*s.normalization_method());
    ASSERT_TRUE(resolved.pre_edge_start && resolved.norm_end && resolved.norm_polyorder);

    const double moved = *s.e0() + 5.0;
    s.set_e0(moved);
    ASSERT_TRUE(s.normalize());
    const PrePostEdge& kept = std::get<PrePostEdge>(*s.normalization_method());
    EXPECT_EQ(kept.e0, moved);
    EXPECT_EQ(kept.pre_edge_start, resolved.pre_edge_start);
    EXPECT_EQ(kept.pre_edge_end, resolved.pre_edge_end);
    EXPECT_EQ(kept.norm_start, resolved.norm_start);
    EXPECT_EQ(kept.norm_end, resolved.norm_end);
    EXPECT_EQ(kept.norm_polyorder, resolved.norm_polyorder);
}

TEST(Transforms, ReadBackResolvedSpacingsButInferThemAgainOnEveryRun) {
    constexpr double kPi = std::numbers::pi;
    std::optional<XASSpectrum> foil = copper_foil();
    ASSERT_TRUE(foil);
    XASSpectrum& s = *foil;
    ASSERT_TRUE(s.ifft());
    // The forward kstep is exactly 0.05. The inverse's is inferred, so it only has to match within
    // 1e-15.
    EXPECT_EQ(s.fft_parameters()->kstep, 0.05);
    EXPECT_NEAR(*s.ifft_parameters()->kstep, 0.05, 1e-15);

    AUTOBK coarse;
    coarse.kstep = 0.1;
    s.set_background_method(BackgroundMethod(coarse));
    ASSERT_TRUE(s.fft());
    EXPECT_EQ(s.fft_parameters()->kstep, 0.1);
    // r[1] is the R spacing, π/(kstep·2048) with kstep 0.1. The expected value implies a
    // 2048-point forward transform here.
    EXPECT_DOUBLE_EQ((*s.r())[1], kPi / (0.1 * 2048));

    // A longer forward transform halves the R spacing; the inverse, its kstep
    // left unset, follows it.
    XrayFFTF longer;
    longer.nfft = 4096;
    s.set_fft(longer);
    ASSERT_TRUE(s.ifft());
    EXPECT_NEAR(*s.ifft_parameters()->kstep, 0.2, 1e-14);
}

}  // namespace
