// LegacyLm: Eigen's port of MINPACK's Levenberg–Marquardt (lmder) on the
// AUTOBK residual with its exact Jacobian, internal diagonal scaling.
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include <unsupported/Eigen/LevenbergMarquardt>

#include "xafs/background.h"
#include "xafs/background/iterative_solvers.h"

namespace xafs {

namespace {

// The least-squares problem as Eigen's minimiser sees it. MINPACK requires at
// least as many residuals as parameters; a shorter residual is padded with
// zero rows, which change neither the objective nor its minimiser.
class LmObjective : public Eigen::DenseFunctor<double> {
public:
    // The functor reports n inputs and `rows` values, while residuals_ marks how many leading rows
    // carry the real residual.
    LmObjective(const AUTOBKSpline& problem, int residuals, int rows)
        : DenseFunctor(static_cast<int>(problem.coefficients.size()), rows),
          problem_(problem),
          residuals_(residuals) {}

    // The whole vector is zeroed first so that the padding rows below the residual stay zero on
    // every call; returning 0 lets the minimiser continue.
    int operator()(const InputType& x, ValueType& fvec) const {
        fvec.setZero(values());
        fvec.head(residuals_) = problem_.residual_vec_with_scale(x, std::nullopt);
        return 0;
    }

    // The Jacobian is padded the same way as the residual, with zero rows under the residual
    // Jacobian, so its shape always matches the padded residual.
    int df(const InputType& x, JacobianType& fjac) const {
        fjac.setZero(values(), inputs());
        fjac.topRows(residuals_) = problem_.residual_jacobian_with_scale(x, std::nullopt);
        return 0;
    }

private:
    // Held by reference: the objective must not outlive the problem it was built from, which in
    // solve_legacy_lm lives until after minimize returns.
    const AUTOBKSpline& problem_;
    int residuals_;
};

// The termination reason in the debug form the failure message reports.
std::string termination_reason(Eigen::LevenbergMarquardtSpace::Status status, double fnorm) {
    using namespace Eigen::LevenbergMarquardtSpace;
    switch (status) {
        case RelativeReductionTooSmall: return "Converged { ftol: true, xtol: false }";
        case RelativeErrorTooSmall: return "Converged { ftol: false, xtol: true }";
        case RelativeErrorAndReductionTooSmall: return "Converged { ftol: true, xtol: true }";
        // CosinusTooSmall is the gradient test; a zero residual norm also ends there, so it is
        // reported separately from a residual orthogonal to the Jacobian's columns.
        case CosinusTooSmall: return fnorm == 0.0 ? "ResidualsZero" : "Orthogonal";
        case TooManyFunctionEvaluation: return "LostPatience";
        case FtolTooSmall: return "NoImprovementPossible(\"ftol\")";
        case XtolTooSmall: return "NoImprovementPossible(\"xtol\")";
        case GtolTooSmall: return "NoImprovementPossible(\"gtol\")";
        case UserAsked: return "User(\"stopped by the objective\")";
        case ImproperInputParameters: return "Numerical(\"improper input parameters\")";
        case NotStarted:
        case Running: break;
    }
    return "Numerical(\"minimiser did not finish\")";
}

// Only the three tolerance stops and the gradient stop count as success; the evaluation limit and
// the too-small tolerance stops are reported as failures.
bool converged(Eigen::LevenbergMarquardtSpace::Status status) {
    using namespace Eigen::LevenbergMarquardtSpace;
    return status == RelativeReductionTooSmall || status == RelativeErrorTooSmall ||
           status == RelativeErrorAndReductionTooSmall || status == CosinusTooSmall;
}

BackgroundError lm_failure(const std::string& reason, Eigen::Index evaluations) {
    return BackgroundError::optimization_failed("legacy LM terminated with " + reason +
                                                " after " + std::to_string(evaluations) +
                                                " evaluations");
}

}  // namespace

Result<AUTOBKSpline, BackgroundError> solve_legacy_lm(AUTOBKSpline problem,
                                                      const LegacyLmSettings& settings) {
    try {
        // Empty or inconsistent shapes are rejected before Eigen sees them, each with zero
        // evaluations in the message.
        if (problem.coefficients.size() == 0) return unexpected(lm_failure("NoParameters", 0));
        if (problem.residual_length() == 0) return unexpected(lm_failure("NoResiduals", 0));
        if (const auto why = problem.shape_error())
            return unexpected(lm_failure("WrongDimensions(\"" + *why + "\")", 0));
        const auto n = static_cast<int>(problem.coefficients.size());
        const auto residuals = static_cast<int>(problem.residual_length());

        // Rows are the larger of the residual and parameter counts: for example 5 residuals and 8
        // coefficients give 8 rows, of which rows 5 to 7 stay zero.
        LmObjective objective(problem, residuals, std::max(residuals, n));
        Eigen::LevenbergMarquardt<LmObjective> lm(objective);
        lm.setFtol(settings.ftol);
        lm.setXtol(settings.xtol);
        lm.setGtol(settings.gtol);
        lm.setFactor(settings.initial_step_bound);
        // The product is formed in Eigen::Index; for example patience 100 with n = 7 allows 800
        // evaluations.
        lm.setMaxfev(static_cast<Eigen::Index>(settings.patience) * (n + 1));
        // Internal scaling: the diagonal follows the Jacobian's column norms.
        lm.setExternalScaling(false);

        // The minimiser works on a copy, so the problem's coefficients are replaced only once the
        // result is accepted.
        Vector x = problem.coefficients;
        const auto status = lm.minimize(x);
        const double fnorm = lm.fnorm();
        // A finite fnorm whose square overflows still gives an infinite objective and fails the
        // check below.
        const double objective_value = 0.5 * fnorm * fnorm;
        // A non-finite result fails even after convergence; the message then names the numerical
        // cause instead of the convergence status.
        if (!std::isfinite(objective_value) || !x.allFinite())
            return unexpected(lm_failure(converged(status)
                                             ? "Numerical(\"non-finite objective\")"
                                             : termination_reason(status, fnorm),
                                         lm.nfev()));
        if (!converged(status))
            return unexpected(lm_failure(termination_reason(status, fnorm), lm.nfev()));
        problem.coefficients = std::move(x);
        return problem;
    } catch (const std::bad_alloc&) {
        return unexpected(BackgroundError::optimization_failed("legacy LM ran out of memory"));
    }
}

Result<AUTOBKSpline, BackgroundError> AUTOBK::solve_lm_problem(AUTOBKSpline problem) {
    // The default LegacyLmSettings supply the tolerances, step bound and patience.
    return solve_legacy_lm(std::move(problem), LegacyLmSettings{});
}

}  // namespace xafs
