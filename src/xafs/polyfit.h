// Least-squares polynomial fit.
#pragma once

#include <span>
#include <string>

#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

// Coefficients c[0..degree] in ascending powers minimising
// sum_i (y[i] - sum_j c[j] x[i]^j)^2; the minimum-norm solution when the
// points do not determine every coefficient. Fails with a message text for
// mismatched or empty input, a negative degree and non-finite values.
Result<Vector, std::string> polyfit(std::span<const double> x, std::span<const double> y,
                                    int degree);

}  // namespace xafs
