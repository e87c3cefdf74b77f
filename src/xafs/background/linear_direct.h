// Pieces of the direct linear solve exposed for tests.
#pragma once

#include <vector>

namespace xafs {

// The ridge strengths the direct solve tries in turn: max(ridge, 0) (NaN
// giving 0), then every value of the ladder 1e-8, 1e-6, 1e-4, 1e-2, 1 above it.
std::vector<double> linear_ridge_schedule(double ridge);

}  // namespace xafs
