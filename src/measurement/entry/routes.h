// Which reader gets a decoded, normalised text: the first route whose probe
// accepts it.
#pragma once

#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::entry {

// The name of the route `text` takes: "larix", "xtunes", "athena" or "text".
std::string_view route_name(std::string_view text);

// The reader's result for `text`; `legacy` tells whether the text was decoded
// from a byte-order mark or Shift_JIS. Adds no note of its own.
ReadResult<Measurement> route_text(std::string_view text, bool legacy);

}  // namespace measurement::entry
