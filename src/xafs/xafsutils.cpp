/*
 * Converts Fourier window shapes to and from their text names through one table indexed by the
 * enum's numeric value, so the table must keep the enum's declared order; parsing needs an exact,
 * case-sensitive match and returns nullopt otherwise.
 */
#include "xafs/xafsutils.h"

#include <array>

namespace xafs {

namespace {
constexpr std::array<const char*, 7> kWindowNames = {
    "Hanning", "Parzen", "Welch", "Gaussian", "Sine", "KaiserBessel", "FHanning"};
}

const char* name(FTWindow window) { return kWindowNames[static_cast<std::size_t>(window)]; }

std::optional<FTWindow> parse_ft_window(std::string_view text) {
    for (std::size_t i = 0; i < kWindowNames.size(); ++i)
        if (text == kWindowNames[i]) return static_cast<FTWindow>(i);
    return std::nullopt;
}

}  // namespace xafs
