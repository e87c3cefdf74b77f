// One solve of a realistic AUTOBK spline problem with each solver: a
// 418-point Co K-edge spectrum, default background settings under the Fixed
// endpoint policy. Every solve runs on one core: the trust-region worker pool
// is sized to the processors available when it is created, so the process is
// restricted to one core for the first trust-region solve and released
// afterwards (BENCH_ALL_CORES=1 keeps the pool sized to all processors).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/autobk_problem_fixture.h"
#include "xafs/background.h"
#include "xafs/background/autobk_spline.h"

using namespace xafs;

namespace {

// Creates the trust-region worker pool while the process may use only one
// core, then restores the original affinity.
void size_trust_region_pool_to_one_core(const AUTOBKSpline& problem) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof(one), &one);
            break;
        }
    (void)AUTOBK::solve_trust_region_problem(problem);
    sched_setaffinity(0, sizeof(allowed), &allowed);
}

struct Timing {
    double median_us;
    double min_us;
};

// Times `repeats` solves, each on its own copy of the problem made
// beforehand (the driver moves its problem into the solver).
Timing time_solves(const AUTOBK& settings, const AUTOBKSpline& problem, int repeats,
                   bool& ok) {
    for (int i = 0; i < 3; ++i)  // warm plans, caches and the worker pool
        ok = settings.solve_spline_problem(problem).has_value() && ok;
    std::vector<AUTOBKSpline> copies(static_cast<std::size_t>(repeats), problem);
    std::vector<double> us;
    for (auto& copy : copies) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto solved = settings.solve_spline_problem(std::move(copy));
        const auto t1 = std::chrono::steady_clock::now();
        ok = solved.has_value() && ok;
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.front()};
}

}  // namespace

int main() {
    const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/co_metal_rt.xdi";
    const auto spectrum = autobk_fixture::load_xdi(path);
    autobk_fixture::Settings cfg;
    cfg.e0 = autobk_fixture::steepest_rise(spectrum);

    cfg.with_jacobian = false;
    const AUTOBKSpline direct_problem = autobk_fixture::build_problem(spectrum, cfg);
    cfg.with_jacobian = true;
    const AUTOBKSpline iterative_problem = autobk_fixture::build_problem(spectrum, cfg);
    const bool all_cores = std::getenv("BENCH_ALL_CORES") != nullptr;
    if (!all_cores) size_trust_region_pool_to_one_core(iterative_problem);
    std::printf("AUTOBK solvers: %s, %lld samples, e0 %.1f eV, grid %lld, %lld coefficients, "
                "%zu residuals; trust-region pool on %s\n",
                path.c_str(), static_cast<long long>(spectrum.energy.size()), cfg.e0,
                static_cast<long long>(direct_problem.grid.size()),
                static_cast<long long>(direct_problem.coefficients.size()),
                direct_problem.residual_length(), all_cores ? "all cores" : "one core");

    struct Case {
        const char* name;
        AUTOBKSolver solver;
        const AUTOBKSpline* problem;
        int repeats;
    };
    const Case cases[] = {
        {"LinearDirect (warm cache)", AUTOBKSolver::LinearDirect, &direct_problem, 2000},
        {"TrustRegionDogLeg", AUTOBKSolver::TrustRegionDogLeg, &iterative_problem, 200},
        {"LegacyLm", AUTOBKSolver::LegacyLm, &iterative_problem, 200},
    };
    for (const Case& c : cases) {
        AUTOBK settings;
        settings.solver = c.solver;
        settings.clamp_scale_policy = AUTOBKClampScalePolicy::Fixed;
        bool ok = true;
        const Timing t = time_solves(settings, *c.problem, c.repeats, ok);
        const auto solved = settings.solve_spline_problem(*c.problem);
        const double objective =
            solved ? solved->residual_vec_with_scale(solved->coefficients, std::nullopt).squaredNorm()
                   : 0.0;
        std::printf("  %-27s median %9.1f us   min %9.1f us   %s   |r|^2 %.6g\n", c.name,
                    t.median_us, t.min_us, ok ? "ok" : "FAILED", objective);
    }
    return 0;
}
