// Small numeric operations shared by the processing stages.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "xafs/errors.h"
#include "xafs/numeric.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

// Failure of linear interpolation.
class InterpolationError {
public:
    enum class Kind { TooFewValues, CountMismatch, PositionsNotSorted };
    static InterpolationError too_few_values(std::size_t values);
    static InterpolationError count_mismatch(std::size_t values, std::size_t positions);
    static InterpolationError positions_not_sorted(std::size_t position);
    Kind kind() const { return kind_; }
    const std::string& to_string() const { return text_; }

private:
    InterpolationError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

namespace MathUtils {

// Piecewise-linear interpolation of (x, y) at q, with queries clamped into
// [min x, max x] (no extrapolation).
Result<Vector, InterpolationError> interpolate(const Vector& q, std::span<const double> x,
                                               std::span<const double> y);
// v[i+1] - v[i]; empty for fewer than two elements.
Vector diff(const Vector& v);
// dv/di at unit spacing: one-sided at the ends, central inside.
Vector gradient(const Vector& v);
std::vector<std::size_t> argsort(const Vector& v);
// True when every element is >= its predecessor (false when NaN is involved).
bool is_sorted(const Vector& v);
// Peak profiles, each integrating to 1; widths below machine epsilon (or NaN)
// are raised to epsilon.
Vector lorentzian(const Vector& x, double center, double gamma);
Vector gaussian(const Vector& x, double center, double sigma);
Vector voigt(const Vector& x, double center, double sigma, double gamma);

}  // namespace MathUtils

// Stable ascending index sort.
std::vector<std::size_t> argsort(std::span<const double> v);

// Index of the element of ascending v nearest to x; ties go to the lower index.
Result<std::size_t, MathError> index_nearest_sorted(std::span<const double> v, double x);

}  // namespace xafs

// --- B-spline coefficient Jacobian ---------------------------------------
#include <Eigen/Core>

namespace xafs {

// ∂s(x_i)/∂c_j of the degree-p B-spline on `knots`, one row per point and one
// column per coefficient; only the length of `coefficients` is used. ext = 3
// clamps the points into the knot range (a point beyond an end takes the
// row of that end); any other mode evaluates the end polynomials outside it.
Eigen::MatrixXd splev_jacobian(std::span<const double> knots,
                               std::span<const double> coefficients, int degree,
                               std::span<const double> x, int ext);

}  // namespace xafs
