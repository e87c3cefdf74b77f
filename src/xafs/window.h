// Fourier-transform windows: the shapes, their names and the window sampled
// on an axis.
#pragma once

#include <optional>
#include <string_view>

#include "xafs/errors.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

// Fourier window shapes, in declared order.
enum class FTWindow { Hanning, Parzen, Welch, Gaussian, Sine, KaiserBessel, FHanning };

const char* name(FTWindow window);
std::optional<FTWindow> parse_ft_window(std::string_view text);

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
