// Beamline file families recognised from the first lines of a text.
#pragma once

#include <optional>
#include <string_view>

namespace measurement::beamlines {

// "cls_acquisition", "ssrl_micro", "bm23", "b18" or "aps_12bm"; none when the
// text is of no known family (or has no line at all).
std::optional<std::string_view> identify(std::string_view text);

// The families told by the first two lines alone (all but "aps_12bm", whose
// phrases may stand anywhere and are tested after these).
std::optional<std::string_view> identify_by_lines(std::string_view text);

}  // namespace measurement::beamlines
