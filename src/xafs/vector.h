// The core's float64 column vector.
#pragma once

#include <Eigen/Core>
#include <optional>

namespace xafs {

using Vector = Eigen::VectorXd;
// A stage result: absent until the stage that writes it succeeds.
using OptVector = std::optional<Vector>;

}  // namespace xafs
