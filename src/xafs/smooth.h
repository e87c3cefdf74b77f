// Smoothing by convolution with a normalised peak.
#pragma once

#include <cstdint>
#include <optional>

#include "xafs/errors.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

// Peak shape of the smoothing kernel. Any value other than Lorentzian or
// Gaussian selects Voigt.
enum class SmoothKernel : std::int32_t { Lorentzian = 0, Gaussian = 1, Voigt = 2 };

enum class SmoothErrorKind { LengthMismatch, NotIncreasing, InvalidConvolution, Interpolation };

class SmoothError : public TypedError<SmoothErrorKind> {
public:
    using Kind = SmoothErrorKind;
    using TypedError::TypedError;
};

// Smooths y(x) by convolving it with a normalised peak of width sigma
// (default 1, in units of x; gamma, default sigma, is the Lorentzian width of
// the Voigt kernel) on a uniform grid of step `step` (default: the smallest
// spacing of x) padded by npad (default 5, at least 1) steps, and reads the
// result back at x.
Result<Vector, SmoothError> smooth(const Vector& x, const Vector& y, std::optional<double> sigma,
                                   std::optional<double> gamma, std::optional<double> step,
                                   std::optional<std::int32_t> npad, SmoothKernel kernel);

}  // namespace xafs
