/*
 * Forwards to spline::coefficient_jacobian, passing only the number of coefficients and turning
 * ext into a flag: whether it equals kClampToKnotRange.
 */
#include "xafs/mathutils.h"
#include "xafs/numeric.h"
#include "xafs/spline.h"

namespace xafs {

Eigen::MatrixXd splev_jacobian(std::span<const double> knots,
                               std::span<const double> coefficients, int degree,
                               std::span<const double> x, int ext) {
    return spline::coefficient_jacobian(knots, coefficients.size(), degree, x,
                                        ext == kClampToKnotRange);
}

}  // namespace xafs
