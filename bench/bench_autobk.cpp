// Times AUTOBK background removal on the real spectra in tests/data: each run
// starts from a fresh default AUTOBK record and a copy of the spectrum's
// normalization settings (already normalized, as the stage pipeline hands
// them over), with warm caches. Prints the median per spectrum in
// microseconds, a cold-workspace figure (cache off) and, for comparison, the
// legacy endpoint policies with their solvers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/xdi_columns.h"
#include "xafs/background.h"
#include "xafs/background/autobk_spline.h"
#include "xafs/background/fixed_penalty.h"
#include "xafs/normalization.h"

namespace {

// Median wall time of `run` in microseconds, after `warmup` untimed runs.
template <class Run>
double median_microseconds(int warmup, int runs, Run&& run) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < warmup; ++i) run();
    std::vector<double> times(static_cast<std::size_t>(runs));
    for (double& t : times) {
        const auto start = Clock::now();
        run();
        t = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[static_cast<std::size_t>(runs / 2)];
}

volatile double sink;

struct Variant {
    const char* label;
    xafs::AUTOBKClampScalePolicy policy;
    xafs::AUTOBKSolver solver;
    bool cache;
    int runs;
};

double time_variant(const xdi_test::Spectrum& s, const xafs::NormalizationMethod& normalized,
                    const Variant& v) {
    return median_microseconds(v.runs / 10 + 1, v.runs, [&] {
        xafs::AUTOBK settings;
        settings.clamp_scale_policy = v.policy;
        settings.solver = v.solver;
        settings.linear_workspace_cache = v.cache;
        xafs::NormalizationMethod norm = normalized;
        if (!settings.calc_background(s.energy, s.mu, norm)) return;
        sink = (*settings.chi)[10];
    });
}

}  // namespace

int main() {
    using P = xafs::AUTOBKClampScalePolicy;
    using S = xafs::AUTOBKSolver;
    const std::vector<Variant> variants = {
        {"default", P::FixedPenalty, S::LinearDirect, true, 3000},
        {"no cache", P::FixedPenalty, S::LinearDirect, false, 500},
        {"Fixed/LD", P::Fixed, S::LinearDirect, true, 1000},
        {"TwoPass/LD", P::TwoPass, S::LinearDirect, true, 1000},
        {"Fixed/LM", P::Fixed, S::LegacyLm, true, 50},
        {"Fixed/TR", P::Fixed, S::TrustRegionDogLeg, true, 50},
    };

    std::printf("calc_background, median microseconds per spectrum\n%-18s %6s", "spectrum",
                "points");
    for (const Variant& v : variants) std::printf(" %11s", v.label);
    std::printf("\n");

    std::vector<double> defaults;
    for (const std::string& file : xdi_test::files()) {
        const auto spectrum = xdi_test::read(VELMORA_TEST_DATA_DIR, file);
        if (!spectrum) {
            std::printf("%-18s missing\n", file.c_str());
            continue;
        }
        xafs::PrePostEdge pre_post;
        if (!pre_post.normalize(spectrum->energy, spectrum->mu)) {
            std::printf("%-18s normalization failed\n", file.c_str());
            continue;
        }
        const xafs::NormalizationMethod normalized(pre_post);
        std::printf("%-18s %6ld", file.c_str(), static_cast<long>(spectrum->energy.size()));
        for (const Variant& v : variants) {
            const double us = time_variant(*spectrum, normalized, v);
            if (&v == &variants.front()) defaults.push_back(us);
            std::printf(" %11.2f", us);
        }
        std::printf("\n");
    }
    if (!defaults.empty()) {
        std::sort(defaults.begin(), defaults.end());
        std::printf("median calc_background (default settings, warm caches) over spectra: %.2f us\n",
                    defaults[defaults.size() / 2]);
    }
    return 0;
}
