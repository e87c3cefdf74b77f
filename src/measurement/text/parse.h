// Plain-text measurement files: dialect tests, format names and scans.
#pragma once

#include <optional>
#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::text {

ReadResult<Measurement> parse(std::string_view text);

// `parse` of a file's bytes taken as text before they were decoded and
// normalised, for a long text that is most likely plain ASCII throughout:
// the reader checks every byte on the way instead of a pass of its own. A
// text whose first lines end in lone carriage returns is cut at those, as
// normalising would cut it, without a copy. None when the text holds a byte
// that decoding or normalising would act on otherwise (a NUL, a line end of
// the kind its start does not use, a byte that is not ASCII in a text that
// is not valid UTF-8), when the read fails, or when it is too short to gain:
// the text then takes the usual way.
std::optional<ReadResult<Measurement>> parse_raw(std::string_view text);

}  // namespace measurement::text
