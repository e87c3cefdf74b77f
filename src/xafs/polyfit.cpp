#include "xafs/polyfit.h"

#include <Eigen/QR>
#include <cmath>

namespace xafs {

namespace {

bool all_finite(std::span<const double> v) {
    for (double value : v)
        if (!std::isfinite(value)) return false;
    return true;
}

}  // namespace

Result<Vector, std::string> polyfit(std::span<const double> x, std::span<const double> y,
                                    int degree) {
    if (x.size() != y.size()) return unexpected(std::string("x and y differ in length"));
    if (x.empty()) return unexpected(std::string("no points to fit"));
    if (degree < 0) return unexpected(std::string("negative polynomial degree"));
    if (static_cast<std::size_t>(degree) >= x.size())
        return unexpected(std::string("polynomial degree " + std::to_string(degree) +
                                      " needs more than " + std::to_string(degree) + " points"));
    if (!all_finite(x) || !all_finite(y))
        return unexpected(std::string("fit data contain non-finite values"));

    const Eigen::Index rows = static_cast<Eigen::Index>(x.size());
    const Eigen::Index cols = degree + 1;
    // Vandermonde matrix with every column scaled to unit length, which
    // keeps the widely different powers of x comparable for the solve.
    Eigen::MatrixXd vandermonde(rows, cols);
    for (Eigen::Index i = 0; i < rows; ++i) {
        double power = 1.0;
        for (Eigen::Index j = 0; j < cols; ++j) {
            vandermonde(i, j) = power;
            power *= x[static_cast<std::size_t>(i)];
        }
    }
    Vector scale = vandermonde.colwise().norm().transpose();
    if (!scale.allFinite()) return unexpected(std::string("powers of x overflow"));
    for (Eigen::Index j = 0; j < cols; ++j)
        if (scale[j] == 0.0) scale[j] = 1.0;
    vandermonde = vandermonde * scale.cwiseInverse().asDiagonal();

    const Eigen::Map<const Vector> values(y.data(), rows);
    Vector coefficients =
        Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(vandermonde).solve(values);
    coefficients = coefficients.cwiseQuotient(scale);
    if (!coefficients.allFinite())
        return unexpected(std::string("fit gave non-finite coefficients"));
    return coefficients;
}

}  // namespace xafs
