// What kind of plain-text file a text is: one of the dialects with a reader
// of their own, or the format name under which the generic table reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "measurement/text/marks.h"

namespace measurement::text {

enum class Dialect { kLnls, kRitsumeikan, kSrs, kFdmnes };

// The dialect whose layout the text has, tested in the order above.
std::optional<Dialect> dialect(std::string_view text);
// The same, with the whole-text test taken from `marks` (the marks of the
// whole text, or of a part of it for a guess).
std::optional<Dialect> dialect(std::string_view text, const Marks& marks);

// The format name of a text that is no dialect: a beamline profile key,
// "9809", "xdi", "spec", "fio", "ssrl_ascii", "lytle", "ex3" or "text".
std::string format_name(std::string_view text);
// The same, with the whole-text tests taken from `marks`.
std::string format_name(std::string_view text, const Marks& marks);

}  // namespace measurement::text
