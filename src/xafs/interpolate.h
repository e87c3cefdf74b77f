// Piecewise-linear interpolation and its error.
#pragma once

#include <cstddef>
#include <span>

#include "base/typed_error.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

enum class InterpolationErrorKind { TooFewValues, CountMismatch, PositionsNotSorted };

// Failure of linear interpolation.
class InterpolationError : public base::TypedError<InterpolationErrorKind> {
public:
    using Kind = InterpolationErrorKind;
    using TypedError::TypedError;
    static InterpolationError too_few_values(std::size_t values);
    static InterpolationError count_mismatch(std::size_t values, std::size_t positions);
    static InterpolationError positions_not_sorted(std::size_t position);
};

namespace MathUtils {

// Piecewise-linear interpolation of (x, y) at q, with queries clamped into
// [min x, max x] (no extrapolation).
Result<Vector, InterpolationError> interpolate(const Vector& q, std::span<const double> x,
                                               std::span<const double> y);
}  // namespace MathUtils

}  // namespace xafs
