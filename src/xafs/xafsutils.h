// XAFS utilities: window shapes, edge finding, smoothing, Fourier windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xafs/result.h"

#include "xafs/vector.h"

namespace xafs {

// Fourier window shapes, in declared order.
enum class FTWindow { Hanning, Parzen, Welch, Gaussian, Sine, KaiserBessel, FHanning };

const char* name(FTWindow window);
std::optional<FTWindow> parse_ft_window(std::string_view text);

// Edge energy E0 from the energy derivative of mu, or a failure text.
// energy must be finite and non-decreasing.
Result<double, std::string> find_e0(const Vector& energy, const Vector& mu);

}  // namespace xafs
