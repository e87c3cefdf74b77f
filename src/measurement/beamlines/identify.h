// Beamline file families recognised from the first lines of a text.
#pragma once

#include <optional>
#include <string_view>

namespace measurement::beamlines {

// "cls_acquisition", "ssrl_micro", "bm23", "b18" or "aps_12bm"; none when the
// text is of no known family (or has no line at all).
std::optional<std::string_view> identify(std::string_view text);

}  // namespace measurement::beamlines
