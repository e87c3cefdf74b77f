/*
 * Maps FFTGrid to and from its exact, case-sensitive name; unrecognised text gives no value.
 */
#include "xafs/fft_grid.h"

namespace xafs {

const char* name(FFTGrid grid) { return grid == FFTGrid::Input ? "Input" : "Larch"; }

std::optional<FFTGrid> parse_fft_grid(std::string_view text) {
    if (text == "Input") return FFTGrid::Input;
    if (text == "Larch") return FFTGrid::Larch;
    return std::nullopt;
}

}  // namespace xafs
