// One scan of a plain-text column table, for every column-table dialect.
#pragma once

#include <cstddef>
#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"
#include "measurement/text/split_text.h"

namespace measurement::text {

struct Marks;
struct RawBytes;

// Reads `text` (a whole file, or a preamble and one "#S" section) as one
// scan under the rules of `format`; `scan_number` (zero-based) names the
// scan when the text gives no "#S" name. On success `seen`, when given,
// receives the marks of the whole text (read on the way, Marks).
// With `raw`, the text is read straight from a file's bytes and checked on
// the way (RawBytes); the read fails once it finds the text unclean.
ReadResult<MeasurementScan> table(SplitText text, std::string_view format, std::size_t scan_number,
                                  Marks* seen = nullptr, RawBytes* raw = nullptr);

}  // namespace measurement::text
