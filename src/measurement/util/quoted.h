// The quoted form of a text in messages: double quotes; \" and \\; NUL, tab,
// CR, LF as \0 \t \r \n; other non-printables (general categories C* and Z*
// except U+0020, and Grapheme_Extend marks) as \u{hex}; everything else raw.
#pragma once

#include <string>
#include <string_view>

namespace measurement::util {

std::string quoted(std::string_view text);

}  // namespace measurement::util
