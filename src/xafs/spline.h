// B-spline and cubic-spline kernels of the background removal: the basis of
// degree up to 5 on a knot vector, its coefficient Jacobian, evaluation, the
// clamped cubic knot vector, B-spline interpolation and a not-a-knot cubic
// resampler.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include <Eigen/Core>

#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs::spline {

inline constexpr int kMaxDegree = 5;

// The basis functions that can be nonzero at one point: functions
// first … first + degree, with values[r] the value of function first + r.
struct BasisValues {
    std::size_t first = 0;
    std::array<double, kMaxDegree + 1> values{};
};

// Cox–de Boor basis at x on knots t (non-decreasing, m values). With `clamp`
// x is first clamped into [t[p], t[m-p-1]]; otherwise points outside the
// knot range use the polynomial of the nearest end span.
// Requires degree ≤ 5 and m ≥ 2(degree + 1); for other input it returns
// first = 0 and all values zero. Never allocates.
BasisValues basis(std::span<const double> knots, int degree, bool clamp, double x);

// q × ncoef matrix J with J(i, j) = ∂s(x_i)/∂c_j; at most degree + 1
// nonzeros per row, and J·c is the spline at the points.
Eigen::MatrixXd coefficient_jacobian(std::span<const double> knots, std::size_t ncoef,
                                     int degree, std::span<const double> x, bool clamp);

// s(x_i) = Σ_r c[first + r]·N_r(x_i); coefficients past the end of c count as 0.
Vector evaluate(std::span<const double> knots, std::span<const double> coefficients, int degree,
                std::span<const double> x, bool clamp);

// Clamped cubic knot vector with not-a-knot ends: x[0] four times,
// x[2] … x[n-3], x[n-1] four times (n + 4 knots).
Result<Vector, std::string> cubic_knots(std::span<const double> x);

struct Interpolant {
    Vector knots;
    Vector coefficients;  // padded with zeros to the length of the knots
};

// B-spline of degree 1 or 3 through (x, y).
Result<Interpolant, std::string> interpolate(std::span<const double> x,
                                             std::span<const double> y, int degree);

// Not-a-knot cubic spline through (x, y), evaluated at u; positions outside
// [x[0], x[n-1]] extrapolate the end cubics.
Result<Vector, std::string> cubic_resample(std::span<const double> x, std::span<const double> y,
                                           std::span<const double> u);

}  // namespace xafs::spline

namespace xafs {

// ∂s(x_i)/∂c_j of the degree-p B-spline on `knots`, one row per point and one
// column per coefficient; only the length of `coefficients` is used. ext = 3
// clamps the points into the knot range (a point beyond an end takes the
// row of that end); any other mode evaluates the end polynomials outside it.
Eigen::MatrixXd splev_jacobian(std::span<const double> knots,
                               std::span<const double> coefficients, int degree,
                               std::span<const double> x, int ext);

}  // namespace xafs
