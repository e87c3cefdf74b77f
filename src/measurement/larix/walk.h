// Visiting a symbol's value to collect every stored array it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "measurement/larix/json.h"
#include "measurement/larix/limits.h"
#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::larix {

// A symbol name or object key as one segment of an array path: "~" becomes
// "~0", then "/" becomes "~1".
std::string escaped_name(std::string_view name);
void append_escaped(std::string& out, std::string_view name);

// Appends every stored array below `value` (at `path`, `depth` levels below
// the symbol `symbol`) to `document.datasets`, members in key order. Array
// objects count as one value and are not entered.
ReadResult<void> walk(const json::Value& value, std::string& path, std::string_view symbol, std::size_t depth,
                      SessionCounters& counters, Measurement& document);

}  // namespace measurement::larix
