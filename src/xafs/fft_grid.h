// Sampling convention of the forward transform.
#pragma once

#include <optional>
#include <string_view>

namespace xafs {

enum class FFTGrid { Input, Larch };

const char* name(FFTGrid grid);
std::optional<FFTGrid> parse_fft_grid(std::string_view text);

}  // namespace xafs
