// Small numeric operations shared by the processing stages.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "xafs/errors.h"
#include "xafs/numeric.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

namespace MathUtils {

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
