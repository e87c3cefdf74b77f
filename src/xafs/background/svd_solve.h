// The least-squares step shared by the SVD-based AUTOBK solves.
#pragma once

#include <Eigen/Core>

#include "xafs/vector.h"

namespace xafs {

// V·Σ⁺·(Uᵀb) from the projection Uᵀb: singular values at or below
// `tolerance` are dropped (their components set to zero).
inline Vector svd_solve_projected(Vector projected, const Vector& singular_values,
                                  const Eigen::MatrixXd& v, double tolerance) {
    for (Eigen::Index i = 0; i < projected.size(); ++i) {
        const double sigma = singular_values[i];
        projected[i] = sigma > tolerance ? projected[i] / sigma : 0.0;
    }
    return v * projected;
}

}  // namespace xafs
