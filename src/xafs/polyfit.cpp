#include "xafs/polyfit.h"

#include <Eigen/QR>
#include <cmath>
#include <limits>
#include <vector>

#include "xafs/numeric.h"

namespace xafs {

namespace {

bool all_finite(std::span<const double> v) {
    for (double value : v)
        if (!std::isfinite(value)) return false;
    return true;
}

using ColumnMajor = Eigen::Map<Eigen::MatrixXd>;

// Householder QR of the tall matrix `a` in place, applying the same
// reflections to y. Afterwards the upper triangle of a holds R and the
// first a.cols() entries of y hold Q^T y. Returns false, leaving a and y
// partly reduced, when a column has nothing left to reduce (R would get a
// diagonal of magnitude <= tolerance).
bool householder_reduce(ColumnMajor a, Eigen::Ref<Vector> y, double tolerance) {
    const Eigen::Index rows = a.rows();
    for (Eigen::Index j = 0; j < a.cols(); ++j) {
        auto v = a.col(j).tail(rows - j);
        const double norm = v.norm();
        if (!(norm > tolerance)) return false;
        // Reflect v onto -sign(v0) * norm * e0 (no cancellation in v0).
        const double alpha = v[0] > 0 ? -norm : norm;
        v[0] -= alpha;
        const double scale = 1.0 / (norm * (norm + std::abs(v[0] + alpha)));  // 1 / (v'v / 2)
        for (Eigen::Index k = j + 1; k < a.cols(); ++k) {
            auto column = a.col(k).tail(rows - j);
            column -= (scale * v.dot(column)) * v;
        }
        auto rhs = y.tail(rows - j);
        rhs -= (scale * v.dot(rhs)) * v;
        v[0] = alpha;  // R's diagonal; the rest of v is not needed again
    }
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
    // Vandermonde matrix with every column scaled to unit length, which keeps
    // the widely different powers of x comparable for the solve.
    std::vector<double> storage(static_cast<std::size_t>(rows * cols));
    ColumnMajor vandermonde(storage.data(), rows, cols);
    Vector scale = Vector::Ones(cols);
    const Eigen::Map<const Vector> positions(x.data(), rows);
    const auto fill_scaled = [&] {
        // Column j holds x^j, built column by column from the previous one.
        vandermonde.col(0).setOnes();
        for (Eigen::Index j = 1; j < cols; ++j)
            vandermonde.col(j) = vandermonde.col(j - 1).cwiseProduct(positions);
        for (Eigen::Index j = 0; j < cols; ++j) {
            const double norm = vandermonde.col(j).norm();
            scale[j] = norm == 0.0 ? 1.0 : norm;
            vandermonde.col(j) /= scale[j];
        }
    };
    fill_scaled();
    if (!scale.allFinite()) return unexpected(std::string("powers of x overflow"));

    // Householder QR solves the full-rank case. When the points leave a
    // coefficient undetermined (e.g. a line through repeated energies), the
    // complete orthogonal decomposition gives the minimum-norm solution.
    const Eigen::Map<const Vector> values(y.data(), rows);
    const double tolerance = static_cast<double>(rows) * kEpsilon;
    Vector rhs = values;
    Vector coefficients;
    if (householder_reduce(vandermonde, rhs, tolerance)) {
        coefficients =
            vandermonde.topLeftCorner(cols, cols).triangularView<Eigen::Upper>().solve(
                rhs.head(cols));
    } else {
        fill_scaled();
        coefficients = Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(vandermonde)
                           .solve(values);
    }
    coefficients = coefficients.cwiseQuotient(scale);
    if (!coefficients.allFinite())
        return unexpected(std::string("fit gave non-finite coefficients"));
    return coefficients;
}

}  // namespace xafs
