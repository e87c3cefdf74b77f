// Configuration of the iterative AUTOBK solvers, exposed for tests.
#pragma once

#include <cstddef>

#include "xafs/background/autobk_spline.h"
#include "xafs/errors.h"
#include "xafs/result.h"

namespace xafs {

// Levenberg–Marquardt (MINPACK lmder) settings; the defaults are those of
// AUTOBK::solve_lm_problem. The budget of residual evaluations is
// patience · (n + 1).
struct LegacyLmSettings {
    double ftol = 1e-5;
    double xtol = 1e-5;
    double gtol = 1e-5;
    double initial_step_bound = 1e-5;
    std::size_t patience = 100;
};

Result<AUTOBKSpline, BackgroundError> solve_legacy_lm(AUTOBKSpline problem,
                                                      const LegacyLmSettings& settings);

}  // namespace xafs
