// Solver dispatch for the legacy endpoint policies (Fixed and TwoPass).
#include <cmath>
#include <new>

#include "xafs/background.h"
#include "xafs/background/autobk_spline.h"

namespace xafs {

namespace {

constexpr double kTwoPassScaleTolerance = 1e-12;

// max(value, floor), NaN giving floor.
double at_least(double value, double floor) { return value > floor ? value : floor; }

struct DirectSettings {
    double ridge;
    double condition_limit;
    double residual_ratio_limit;
};

DirectSettings direct_settings(const AUTOBKSolveSettings& s) {
    return {
        at_least(s.linear_regularization, 0.0),
        at_least(s.linear_condition_limit, 1.0),
        at_least(s.linear_residual_ratio_limit, 1.0),
    };
}

// LinearDirect with the clamp-scale policy; a rejected solve goes to the
// fallback solver when allowed.
Result<AUTOBKSpline, BackgroundError> solve_direct_with_fallback(const AUTOBKSolveSettings& settings,
                                                                 AUTOBKSpline problem) {
    const DirectSettings limits = direct_settings(settings);
    auto solve_for = [&](double scale) {
        return problem.solve_linear_direct_for_scale(settings.linear_workspace_cache, scale,
                                                     limits.ridge, limits.condition_limit,
                                                     limits.residual_ratio_limit);
    };

    const double first_scale = problem.nclamp != 0 ? problem.clamp_scale(problem.coefficients) : 1.0;
    auto solved = solve_for(first_scale);
    if (solved && settings.clamp_scale_policy == AUTOBKClampScalePolicy::TwoPass && problem.nclamp != 0) {
        // Second pass with the clamp scale of the first solution.
        const double second_scale = problem.clamp_scale(*solved);
        if (std::isfinite(second_scale) &&
            std::abs(second_scale - first_scale) > kTwoPassScaleTolerance)
            solved = solve_for(second_scale);
    }
    if (solved) {
        problem.coefficients = std::move(*solved);
        return problem;
    }

    if (!settings.linear_fallback_to_lm) return unexpected(std::move(solved).error());
    // The iterative solvers reuse the chi Jacobian, which the direct solve
    // does not carry; it does not depend on the (still the start) coefficients.
    problem.spline_jacobian = problem.chi_jacobian();
    switch (settings.linear_fallback_solver) {
        case AUTOBKSolver::TrustRegionDogLeg:
            return AUTOBK::solve_trust_region_problem(std::move(problem));
        case AUTOBKSolver::LegacyLm: return AUTOBK::solve_lm_problem(std::move(problem));
        case AUTOBKSolver::LinearDirect: break;
    }
    return unexpected(BackgroundError::linear_solver_failed(
        "LinearDirect cannot be used as the fallback solver for LinearDirect"));
}

}  // namespace

Result<AUTOBKSpline, BackgroundError> AUTOBK::solve_spline_problem(AUTOBKSpline problem) const {
    const AUTOBKSolveSettings settings(*this);
    switch (settings.solver) {
        case AUTOBKSolver::TrustRegionDogLeg: return solve_trust_region_problem(std::move(problem));
        case AUTOBKSolver::LegacyLm: return solve_lm_problem(std::move(problem));
        case AUTOBKSolver::LinearDirect: break;
    }
    try {
        return solve_direct_with_fallback(settings, std::move(problem));
    } catch (const std::bad_alloc&) {
        return unexpected(BackgroundError::linear_solver_failed("out of memory"));
    }
}

}  // namespace xafs
