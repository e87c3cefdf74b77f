// Direct solve of the AUTOBK spline problem for a fixed clamp scale S. With S
// fixed the residual is affine in the coefficients,
//     residual(c) = r0 + D·c,   r0 = residual(0),  D = ∂residual/∂c,
// so the coefficients follow from one ridge-regularized linear least-squares
// problem  min ‖D·c + r0‖² + λ‖c‖², solved by SVD of the column-scaled system.
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "xafs/background/autobk_spline.h"
#include "xafs/background/design_cache.h"
#include "xafs/background/linear_direct.h"
#include "xafs/background/svd_solve.h"
#include "xafs/number_format.h"
#include "xafs/numeric.h"

namespace xafs {

namespace {

// Singular values at or below this are dropped from the least-squares solve.
constexpr double kSvdSolveThreshold = 1.4901161193847656e-8;  // 2^-26
constexpr double kRidgeLadder[] = {1e-8, 1e-6, 1e-4, 1e-2, 1.0};

struct DirectSystem {
    const LinearWorkspace& workspace;  // D (L × n) and its ridge decompositions
    const Vector& base_residual;       // r0, length L
    double condition_limit;
    double residual_ratio_limit;
};

// Condition proxy σmax/σmin over the singular values above ε; +∞ when none
// is, NaN when the system could not be decomposed (an infinite ridge).
double condition_proxy(const RidgeFactorization& f) {
    if (!f.decomposed) return std::numeric_limits<double>::quiet_NaN();
    const Vector& sigma = f.singular_values;  // descending
    for (Eigen::Index i = sigma.size(); i-- > 0;)
        if (sigma[i] > kEpsilon) return sigma[0] / sigma[i];
    return std::numeric_limits<double>::infinity();
}

// One rung of the ladder: minimise ‖D·x + r0‖² + λ‖x‖² and accept x only
// when the scaled system is well conditioned and the residual did not grow
// beyond the ratio limit.
Result<Vector, BackgroundError> solve_with_ridge(const DirectSystem& sys, double lambda) {
    const auto f = sys.workspace.factorization(lambda);
    const double proxy = condition_proxy(*f);
    if (!std::isfinite(proxy) || proxy > sys.condition_limit)
        return unexpected(BackgroundError::ill_conditioned(proxy, sys.condition_limit));

    // z = V·Σ⁺·Uᵀ·[−r0; 0], dropping singular values ≤ the solve threshold;
    // x = z/s undoes the column scaling.
    const Vector z = svd_solve_projected(-(f->u_top.transpose() * sys.base_residual),
                                         f->singular_values, f->v, kSvdSolveThreshold);
    const Vector x = z.cwiseQuotient(f->column_scales);
    if (!x.allFinite())
        return unexpected(BackgroundError::linear_solver_failed("non-finite coefficient solution"));

    const Vector solved_residual = sys.workspace.design() * x + sys.base_residual;
    const double base = sys.base_residual.norm();
    const double solved = solved_residual.norm();
    if (!std::isfinite(base) || !std::isfinite(solved))
        return unexpected(BackgroundError::linear_solver_failed("non-finite residual norms"));
    if (base > kEpsilon) {
        const double ratio = solved / base;
        if (!std::isfinite(ratio) || ratio > sys.residual_ratio_limit)
            return unexpected(BackgroundError::linear_solver_failed(
                "residual quality ratio " + format_float(ratio) + " exceeded limit " +
                format_float(sys.residual_ratio_limit) + " at regularization " +
                format_float(lambda)));
    }
    return x;
}

}  // namespace

std::vector<double> linear_ridge_schedule(double ridge) {
    const double first = ridge > 0.0 ? ridge : 0.0;
    std::vector<double> schedule{first};
    for (double v : kRidgeLadder)
        if (v > first) schedule.push_back(v);
    return schedule;
}

std::shared_ptr<const LinearWorkspace> AUTOBKSpline::linear_workspace(double scale,
                                                                      bool use_cache) const {
    std::optional<DesignKey> key;
    if (use_cache) {
        key = design_key(*this, scale);
        if (auto hit = autobk_workspace_cache::CACHE().find(*key)) return hit;
    }
    // The design does not depend on the coefficients once the scale is fixed.
    auto workspace =
        std::make_shared<const LinearWorkspace>(residual_jacobian_with_scale(coefficients, scale));
    if (key) autobk_workspace_cache::CACHE().insert(std::move(*key), workspace);
    return workspace;
}

std::shared_ptr<const Eigen::MatrixXd> AUTOBKSpline::linear_design_matrix(double scale,
                                                                          bool use_cache) const {
    auto workspace = linear_workspace(scale, use_cache);
    const Eigen::MatrixXd& design = workspace->design();
    return {std::move(workspace), &design};
}

Result<Vector, BackgroundError> AUTOBKSpline::solve_linear_direct_for_scale(
    bool use_cache, double scale, double ridge, double condition_limit,
    double residual_ratio_limit) const {
    try {
        if (coefficients.size() == 0)
            return unexpected(BackgroundError::linear_solver_failed("empty coefficient vector"));
        if (const auto why = shape_error())
            return unexpected(BackgroundError::linear_solver_failed(*why));

        const Vector base = residual_vec_with_scale(Vector::Zero(coefficients.size()), scale);
        if (!base.allFinite())
            return unexpected(BackgroundError::linear_solver_failed("non-finite base residual"));
        const auto workspace = linear_workspace(scale, use_cache);
        if (!workspace->design().allFinite())
            return unexpected(BackgroundError::linear_solver_failed("non-finite design matrix"));

        const DirectSystem system{*workspace, base, condition_limit, residual_ratio_limit};
        std::optional<BackgroundError> last_error;
        for (double lambda : linear_ridge_schedule(ridge)) {
            auto x = solve_with_ridge(system, lambda);
            if (x) return x;
            last_error = std::move(x).error();
        }
        return unexpected(std::move(*last_error));
    } catch (const std::bad_alloc&) {
        return unexpected(BackgroundError::linear_solver_failed("out of memory"));
    }
}

}  // namespace xafs
