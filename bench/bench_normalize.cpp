// Times edge detection and pre/post-edge normalization (fresh automatic
// settings each run, so E0 is detected every time) on the spectra in
// tests/data, and prints the median per spectrum in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/xdi_columns.h"
#include "xafs/edge.h"
#include "xafs/normalization.h"

namespace {

constexpr int kWarmup = 200;
constexpr int kRuns = 3000;

// Median wall time of `run` in microseconds.
template <class Run>
double median_microseconds(Run&& run) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < kWarmup; ++i) run();
    std::vector<double> times(kRuns);
    for (double& t : times) {
        const auto start = Clock::now();
        run();
        t = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
    return times[kRuns / 2];
}

// Keeps the optimiser from discarding a result.
volatile double sink;

}  // namespace

int main() {
    std::printf("%-18s %6s %12s %14s %12s\n", "spectrum", "points", "E0 (eV)", "find_e0 (us)",
                "normalize (us)");
    std::vector<double> all_normalize;
    for (const std::string& file : xdi_test::files()) {
        const auto spectrum = xdi_test::read(VELMORA_TEST_DATA_DIR, file);
        if (!spectrum) {
            std::printf("%-18s missing\n", file.c_str());
            continue;
        }
        const auto e0 = xafs::find_e0(spectrum->energy, spectrum->mu);
        const double find_us = median_microseconds([&] {
            sink = xafs::find_e0(spectrum->energy, spectrum->mu).value();
        });
        const double normalize_us = median_microseconds([&] {
            xafs::PrePostEdge settings;
            if (!settings.normalize(spectrum->energy, spectrum->mu)) return;
            sink = *settings.edge_step;
        });
        all_normalize.push_back(normalize_us);
        std::printf("%-18s %6ld %12.3f %14.2f %12.2f\n", file.c_str(),
                    static_cast<long>(spectrum->energy.size()), e0 ? *e0 : 0.0, find_us,
                    normalize_us);
    }
    if (!all_normalize.empty()) {
        std::sort(all_normalize.begin(), all_normalize.end());
        std::printf("median normalize over spectra: %.2f us\n",
                    all_normalize[all_normalize.size() / 2]);
    }
    return 0;
}
