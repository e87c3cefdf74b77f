// Direct solve of the AUTOBK spline problem for a fixed clamp scale S. With S
// fixed the residual is affine in the coefficients,
//     residual(c) = r0 + D·c,   r0 = residual(0),  D = ∂residual/∂c,
// so the coefficients follow from one ridge-regularized linear least-squares
// problem  min ‖D·c + r0‖² + λ‖c‖², solved by SVD of the column-scaled system.
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <Eigen/SVD>

#include "xafs/background/autobk_spline.h"
#include "xafs/background/design_cache.h"
#include "xafs/number_format.h"

namespace xafs {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Singular values at or below this are dropped from the least-squares solve.
constexpr double kSvdSolveThreshold = 1.4901161193847656e-8;  // 2^-26
constexpr double kRidgeLadder[] = {1e-8, 1e-6, 1e-4, 1e-2, 1.0};

// λ0 = max(ridge, 0), then every ladder value above it.
std::vector<double> ridge_schedule(double ridge) {
    const double first = ridge > 0.0 ? ridge : 0.0;
    std::vector<double> schedule{first};
    for (double v : kRidgeLadder)
        if (v > first) schedule.push_back(v);
    return schedule;
}

struct DirectSystem {
    const Eigen::MatrixXd& design;  // D, L × n
    const Vector& base_residual;    // r0, length L
    double condition_limit;
    double residual_ratio_limit;
};

// One rung of the ladder: minimise ‖D·x + r0‖² + λ‖x‖² and accept x only
// when the scaled system is well conditioned and the residual did not grow
// beyond the ratio limit.
Result<Vector, BackgroundError> solve_with_ridge(const DirectSystem& sys, double lambda) {
    const Eigen::MatrixXd& D = sys.design;
    const Eigen::Index L = D.rows();
    const Eigen::Index n = D.cols();

    // A = [D; √λ·I], b = [−r0; 0]: the ridge acts on the unscaled coefficients.
    Eigen::MatrixXd A(L + n, n);
    A.topRows(L) = D;
    A.bottomRows(n) = Eigen::MatrixXd::Identity(n, n) * std::sqrt(lambda);
    Vector b = Vector::Zero(L + n);
    b.head(L) = -sys.base_residual;

    // Column scaling only conditions the decomposition: A·diag(1/s)·z = b, x = z/s.
    Vector s(n);
    for (Eigen::Index j = 0; j < n; ++j) {
        const double norm = A.col(j).norm();
        s[j] = std::isfinite(norm) && norm > kEpsilon ? norm : 1.0;
        A.col(j) /= s[j];
    }

    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Vector& sigma = svd.singularValues();  // descending

    // Condition proxy σmax/σmin over the singular values above ε; a system
    // the decomposition refuses (non-finite, from an infinite ridge) has none.
    double proxy = std::numeric_limits<double>::infinity();
    if (svd.info() != Eigen::Success)
        proxy = std::numeric_limits<double>::quiet_NaN();
    else
        for (Eigen::Index i = sigma.size(); i-- > 0;)
            if (sigma[i] > kEpsilon) {
                proxy = sigma[0] / sigma[i];
                break;
            }
    if (!std::isfinite(proxy) || proxy > sys.condition_limit)
        return unexpected(BackgroundError::ill_conditioned(proxy, sys.condition_limit));

    // z = V·Σ⁺·Uᵀ·b, dropping singular values ≤ the solve threshold.
    Vector utb = svd.matrixU().transpose() * b;
    for (Eigen::Index i = 0; i < sigma.size(); ++i)
        utb[i] = sigma[i] > kSvdSolveThreshold ? utb[i] / sigma[i] : 0.0;
    const Vector x = (svd.matrixV() * utb).cwiseQuotient(s);
    if (!x.allFinite())
        return unexpected(BackgroundError::linear_solver_failed("non-finite coefficient solution"));

    const Vector solved_residual = D * x + sys.base_residual;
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

std::shared_ptr<const Eigen::MatrixXd> AUTOBKSpline::linear_design_matrix(double scale,
                                                                          bool use_cache) const {
    std::optional<DesignKey> key;
    if (use_cache) {
        key = design_key(*this, scale);
        if (auto hit = autobk_workspace_cache::CACHE().find(*key)) return hit;
    }
    // The design does not depend on the coefficients once the scale is fixed.
    auto design = std::make_shared<const Eigen::MatrixXd>(
        residual_jacobian_with_scale(coefficients, scale));
    if (key) autobk_workspace_cache::CACHE().insert(std::move(*key), design);
    return design;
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
        const auto design = linear_design_matrix(scale, use_cache);
        if (!design->allFinite())
            return unexpected(BackgroundError::linear_solver_failed("non-finite design matrix"));

        const DirectSystem system{*design, base, condition_limit, residual_ratio_limit};
        std::optional<BackgroundError> last_error;
        for (double lambda : ridge_schedule(ridge)) {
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
