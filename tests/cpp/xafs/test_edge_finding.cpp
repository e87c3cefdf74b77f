#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "xafs/edge.h"
#include "xafs/mathutils.h"
#include "support/xdi_columns.h"

using namespace xafs;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Vector vec(std::vector<double> v) {
    return Eigen::Map<Vector>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// An arctangent edge at `center` on a uniform grid.
void arctan_edge(double first, double step, int n, double center, double width, Vector& energy,
                 Vector& mu) {
    energy.resize(n);
    mu.resize(n);
    for (int i = 0; i < n; ++i) {
        energy[i] = first + step * i;
        mu[i] = std::atan((energy[i] - center) / width) + 0.001 * energy[i];
    }
}

// --- remove_dups and find_energy_step ----------------------------------------

TEST(RemoveDups, RunsOfEqualValuesStepApartByTiny) {
    const Vector r = remove_dups(vec({1, 1, 1, 2}));
    EXPECT_DOUBLE_EQ(r[0], 1);
    EXPECT_DOUBLE_EQ(r[1], 1 + 1e-7);
    EXPECT_DOUBLE_EQ(r[2], 1 + 2e-7);
    EXPECT_DOUBLE_EQ(r[3], 2);
}

TEST(RemoveDups, NaNStaysAndIsNeverTheNeighbour) {
    const Vector r = remove_dups(vec({1, kNaN, 1, 1 - 5e-8}));
    EXPECT_DOUBLE_EQ(r[0], 1);
    EXPECT_TRUE(std::isnan(r[1]));
    EXPECT_DOUBLE_EQ(r[2], 1 + 1e-7);
    // Nearly equal values shift up whichever way they differ.
    EXPECT_DOUBLE_EQ(r[3], 1 - 5e-8 + 2e-7);
    EXPECT_EQ(remove_dups(vec({4})), vec({4}));
    EXPECT_EQ(remove_dups(Vector(0)).size(), 0);
}

TEST(RemoveDups, CustomTolerances) {
    // |2.5 - 2| < 1, shift max(1, 0.5 * 0.1) = 1.
    const Vector r = remove_dups(vec({2, 2.5, 5}), 1.0, 0.1);
    EXPECT_DOUBLE_EQ(r[1], 3.5);
    EXPECT_DOUBLE_EQ(r[2], 5);
}

struct StepCase {
    std::vector<double> energy;
    std::optional<double> frac_ignore;
    double step;
};

class FindEnergyStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(FindEnergyStep, MeanOfTheSmallStepsWithoutTheLargest) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(find_energy_step(vec(c.energy), c.frac_ignore), c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindEnergyStep,
    ::testing::Values(StepCase{{0, 1, 2, 3}, std::nullopt, 1.0},
                      StepCase{{0, 1}, std::nullopt, 0.005}, StepCase{{5}, std::nullopt, 0.005},
                      // The 97 eV step is the largest and never counts.
                      StepCase{{0, 1, 2, 3, 100}, std::nullopt, 1.0},
                      // Steps 2, 1, 4, 3 in scan order: the smallest three average to 2.
                      StepCase{{0, 2, 3, 7, 10}, std::nullopt, 2.0},
                      // A negative fraction skips nothing; 0.5 of 5 skips the smallest 2.
                      StepCase{{0, 2, 3, 7, 10}, -1.0, 2.0}, StepCase{{0, 2, 3, 7, 10}, 0.5, 3.0},
                      StepCase{{0, 2, 3, 7, 10}, kNaN, 2.0}));

TEST(FindEnergyStep, SkipsTheSmallestHundredth) {
    // 300 energies: the 3 smallest steps are skipped, the next 10 averaged.
    std::vector<double> e{0.0};
    for (int i = 1; i < 300; ++i) e.push_back(e.back() + (i <= 3 ? 0.01 : i <= 13 ? 0.5 : 2.0));
    EXPECT_DOUBLE_EQ(find_energy_step(vec(e)), 0.5);
    EXPECT_DOUBLE_EQ(find_energy_step(vec(e), 0.0, 3), 0.01);
}

// --- the edge search -----------------------------------------------------------

TEST(FindE0, FailsOnTooFewOrMismatchedSamples) {
    auto two = find_e0(vec({1, 2}), vec({3, 4}));
    ASSERT_FALSE(two.has_value());
    EXPECT_EQ(two.error(), "need at least 3 points");
    auto mismatch = find_e0(vec({1, 2, 3}), vec({3, 4}));
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error(), "energy and mu length mismatch");
    auto pass = _find_e0(vec({1, 2, 3, 4}), vec({3, 4, 5}));
    ASSERT_FALSE(pass.has_value());
    EXPECT_EQ(pass.error(), "energy and mu length mismatch");
    EXPECT_EQ(_find_e0(vec({1, 2}), vec({3, 4})).error(), "need at least 3 points");
}

TEST(FindE0, SyntheticEdgeLandsOnItsSteepestPoint) {
    Vector e, mu;
    arctan_edge(8800, 0.5, 800, 8979.25, 1.5, e, mu);
    auto e0 = find_e0(e, mu);
    ASSERT_TRUE(e0.has_value());
    // The smoothed pass reads the derivative one quarter-eV grid step late,
    // which may move the maximum by one sample.
    EXPECT_NEAR(*e0, 8979.25, 0.75);

    auto first = _find_e0(e, mu);
    ASSERT_TRUE(first.has_value());
    EXPECT_NEAR(first->e0, 8979.25, 0.25);
    EXPECT_DOUBLE_EQ(first->estep, 0.25);  // half the typical spacing
    EXPECT_DOUBLE_EQ(e[static_cast<Eigen::Index>(first->index)], first->e0);
}

TEST(FindE0, ShortScansKeepTheFirstPass) {
    // The window of the second pass holds at most n - 4 samples, too few for
    // 6 samples or fewer.
    for (int n = 3; n <= 6; ++n) {
        Vector e, mu;
        arctan_edge(100, 1, n, 102.5, 0.3, e, mu);
        auto e0 = find_e0(e, mu);
        auto first = _find_e0(e, mu);
        ASSERT_TRUE(e0.has_value() && first.has_value());
        EXPECT_EQ(*e0, first->e0) << n << " samples";
    }
}

TEST(FindE0, WithoutQualifyingSamplesTheThirdWindowSampleIsTaken) {
    // Flat mu: no sample has steep neighbours, both passes end at index 0,
    // and the result is the third sample of the window starting at 2.
    const Vector e = Vector::LinSpaced(100, 500, 599);
    const Vector mu = Vector::Constant(100, 2.0);
    auto first = _find_e0(e, mu);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->index, 0u);
    EXPECT_EQ(*find_e0(e, mu), e[4]);
}

TEST(FindE0, RepeatedEnergiesStillGiveAFiniteEdge) {
    Vector e, mu;
    arctan_edge(7000, 1, 200, 7100, 2, e, mu);
    e[100] = e[99];  // a repeated energy right at the edge
    e[150] = e[149];
    auto first = _find_e0(e, mu);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(std::isfinite(first->e0));
    EXPECT_NEAR(first->e0, 7100, 2);
    auto e0 = find_e0(e, mu);
    ASSERT_TRUE(e0.has_value());
    EXPECT_NEAR(*e0, 7100, 2);
}

TEST(FindE0, NaNEnergiesDoNotCrash) {
    Vector e, mu;
    arctan_edge(7000, 1, 200, 7100, 2, e, mu);
    e[10] = kNaN;
    e[120] = kNaN;
    (void)find_e0(e, mu);
    mu[50] = kNaN;
    (void)find_e0(e, mu);
}

TEST(FindE0, LeavesItsInputsUnchanged) {
    Vector e, mu;
    arctan_edge(7000, 1, 200, 7100, 2, e, mu);
    e[60] = e[59];
    const Vector e_copy = e, mu_copy = mu;
    (void)find_e0(e, mu);
    EXPECT_EQ(e, e_copy);
    EXPECT_EQ(mu, mu_copy);
}

// --- real spectra --------------------------------------------------------------

struct FoilCase {
    const char* file;
    double tabulated_edge;  // the file's Scan.edge_energy
    double e0;              // the edge this search finds
};

class RealSpectrumEdge : public ::testing::TestWithParam<FoilCase> {};

TEST_P(RealSpectrumEdge, LiesOnTheSteepestPartOfTheEdge) {
    const auto& c = GetParam();
    const auto s = xdi_test::read(VELMORA_TEST_DATA_DIR, c.file);
    ASSERT_TRUE(s.has_value()) << c.file;
    auto e0 = find_e0(s->energy, s->mu);
    ASSERT_TRUE(e0.has_value()) << e0.error();
    EXPECT_DOUBLE_EQ(*e0, c.e0);
    EXPECT_NEAR(*e0, c.tabulated_edge, 15.0);

    // Physically: the derivative of mu at E0 is close to its largest value.
    const Vector dmu = MathUtils::gradient(s->mu).cwiseQuotient(MathUtils::gradient(s->energy));
    auto i0 = index_nearest_sorted(as_span(s->energy), *e0);
    ASSERT_TRUE(i0.has_value());
    EXPECT_GT(dmu[static_cast<Eigen::Index>(*i0)], 0.75 * dmu.maxCoeff());
}

INSTANTIATE_TEST_SUITE_P(Foils, RealSpectrumEdge,
                         ::testing::Values(FoilCase{"cu_metal_rt.xdi", 8980.0, 8981.0},
                                           FoilCase{"cu_metal_10K.xdi", 8980.0, 8977.58},
                                           FoilCase{"fe_metal_rt.xdi", 7112.0, 7120.0},
                                           FoilCase{"ni_metal_rt.xdi", 8333.0, 8332.0},
                                           FoilCase{"co_metal_rt.xdi", 7709.0, 7709.5},
                                           FoilCase{"fe2o3_rt.xdi", 7112.0, 7126.0}),
                         [](const auto& info) { return xdi_test::test_name(info.param.file); });

TEST(FindE0, RefinesEdgesFoundWithinTheFirst75Samples) {
    // Iron's first pass stops at sample 51 (7111 eV), less than the window
    // half width from the start; the window must then start at sample 2 (an
    // unsigned i1 - 75 would wrap and skip the refinement). The smoothed
    // pass moves the edge to the main rise at 7120 eV.
    const auto s = xdi_test::read(VELMORA_TEST_DATA_DIR, "fe_metal_rt.xdi");
    ASSERT_TRUE(s.has_value());
    auto first = _find_e0(s->energy, s->mu);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->index, 51u);
    EXPECT_DOUBLE_EQ(first->e0, 7111.0);

    const Eigen::Index istop = static_cast<Eigen::Index>(first->index) + 75;
    const Vector window_e = s->energy.segment(2, istop - 2);
    const Vector window_mu = s->mu.segment(2, istop - 2);
    auto second = _find_e0(window_e, window_mu, first->estep, true);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*find_e0(s->energy, s->mu), second->e0);
    EXPECT_DOUBLE_EQ(second->e0, 7120.0);
}

TEST(FindE0, ThreadsSmoothingAtOnceAgreeWithOneThread) {
    // Each thread plans its own transforms for the smoothed pass.
    std::vector<xdi_test::Spectrum> spectra;
    std::vector<double> expected;
    for (const auto& file : xdi_test::files()) {
        spectra.push_back(*xdi_test::read(VELMORA_TEST_DATA_DIR, file));
        expected.push_back(*find_e0(spectra.back().energy, spectra.back().mu));
    }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t i = 0; i < spectra.size(); ++i) {
                    const auto& s = spectra[(i + static_cast<std::size_t>(t)) % spectra.size()];
                    const double want = expected[(i + static_cast<std::size_t>(t)) % spectra.size()];
                    auto e0 = find_e0(s.energy, s.mu);
                    if (!e0 || *e0 != want) ++mismatches[static_cast<std::size_t>(t)];
                }
        });
    for (auto& thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
