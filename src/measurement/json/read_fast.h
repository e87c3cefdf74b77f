// The JSON reader's fast path for valid documents, on simdjson (the only
// user of that library). It reports no faults: on any failure the caller
// reads the text again with the positioned reader, which names the fault.
#pragma once

#include <optional>
#include <string_view>

#include "measurement/json/read.h"
#include "measurement/json/value.h"

namespace measurement::json {

// The value of `text` when it is one valid JSON value within `options`
// (depth, value count, repeated keys); nothing otherwise. `counted`, when
// given, receives the number of values counted against `options.max_values`.
std::optional<Value> read_valid(std::string_view text, const ReadOptions& options, std::size_t* counted = nullptr);

}  // namespace measurement::json
