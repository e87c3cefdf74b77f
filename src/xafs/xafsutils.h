// XAFS utilities: window shapes, edge finding, smoothing, Fourier windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xafs/result.h"

#include "xafs/vector.h"

#include <cstddef>
#include <cstdint>

#include "xafs/errors.h"

namespace xafs {

// Fourier window shapes, in declared order.
enum class FTWindow { Hanning, Parzen, Welch, Gaussian, Sine, KaiserBessel, FHanning };

const char* name(FTWindow window);
std::optional<FTWindow> parse_ft_window(std::string_view text);

// Edge energy E0 from the energy derivative of mu, or a failure text.
// energy must be finite and non-decreasing.
Result<double, std::string> find_e0(const Vector& energy, const Vector& mu);

// --- Edge finding and smoothing ---------------------------------------------

// One pass of the edge search: E0 (eV), the sample index it was found at and
// the energy step (eV) the pass used.
struct EdgeEstimate {
    double e0;
    std::size_t index;
    double estep;
};

// One pass of the derivative search. estep defaults to half the typical
// energy spacing; use_smooth (default off) smooths the derivative first.
Result<EdgeEstimate, std::string> _find_e0(const Vector& energy, const Vector& mu,
                                           std::optional<double> estep = std::nullopt,
                                           std::optional<bool> use_smooth = std::nullopt);

// Pulls apart successive values closer than tiny (default 1e-7) by
// max(tiny, |difference| * frac) (frac default 1e-6); NaN stays in place.
Vector remove_dups(const Vector& values, std::optional<double> tiny = std::nullopt,
                   std::optional<double> frac = std::nullopt);

// Typical energy spacing: the mean of the nave (default 10) smallest steps
// after skipping the smallest frac_ignore (default 0.01) of them; 0.005 when
// there are too few steps.
double find_energy_step(const Vector& energy, std::optional<double> frac_ignore = std::nullopt,
                        std::optional<std::size_t> nave = std::nullopt);

// Peak shape of the smoothing kernel. Any value other than Lorentzian or
// Gaussian selects Voigt.
enum class SmoothKernel : std::int32_t { Lorentzian = 0, Gaussian = 1, Voigt = 2 };

enum class SmoothErrorKind { LengthMismatch, NotIncreasing, InvalidConvolution, Interpolation };
using SmoothError = TypedError<SmoothErrorKind>;

// Smooths y(x) by convolving it with a normalised peak of width sigma
// (default 1, in units of x; gamma, default sigma, is the Lorentzian width of
// the Voigt kernel) on a uniform grid of step `step` (default: the smallest
// spacing of x) padded by npad (default 5, at least 1) steps, and reads the
// result back at x.
Result<Vector, SmoothError> smooth(const Vector& x, const Vector& y, std::optional<double> sigma,
                                   std::optional<double> gamma, std::optional<double> step,
                                   std::optional<std::int32_t> npad, SmoothKernel kernel);

}  // namespace xafs

// --- Fourier windows ---------------------------------------------------------

#include "xafs/errors.h"

namespace xafs {

// Fourier-transform window sampled on the ascending axis x (treated as a
// uniform grid starting near zero): 0 outside [xmin, xmax] widened by the
// tapers, 1 on the plateau, tapering over widths dx (low end) and dx2 (high
// end). Defaults: dx 1, dx2 = dx, xmin/xmax the axis extremes, Hanning.
// For FHanning dx and dx2 are fractions of the interval; for KaiserBessel dx
// is also the Bessel shape parameter. The tapers start and end on samples.
// A request whose interval lies wholly beyond either end of x (no valid
// sample range for its tapers) is an InvalidWindow error.
Result<Vector, FFTError> ftwindow(const Vector& x, std::optional<double> xmin,
                                  std::optional<double> xmax, std::optional<double> dx,
                                  std::optional<double> dx2, std::optional<FTWindow> window);

}  // namespace xafs
