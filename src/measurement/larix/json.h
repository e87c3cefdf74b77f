// Reading one JSON text of a session: the bare words NaN, Infinity and
// -Infinity become strings, then a strict parse that refuses a repeated key
// in any object.
#pragma once

#include <string>
#include <string_view>

#include "measurement/json/read_fast.h"
#include "measurement/json/value.h"
#include "measurement/larix/limits.h"
#include "measurement/model/read_error.h"

namespace measurement::larix::json {

using measurement::json::Array;
using measurement::json::Floats;
using measurement::json::Member;
using measurement::json::Object;
using measurement::json::Value;

// `text` with every bare NaN, Infinity and -Infinity outside strings written
// as a JSON string of the same word.
std::string quote_bare_words(std::string_view text);

// The one value `text` holds. Failures read "Larix {context}: invalid JSON: …";
// the values built count against the session's parse cap.
ReadResult<Value> parse(std::string_view text, std::string_view context, SessionCounters& counters);

// The same with a parser kept for a whole session; `readable_after` bytes
// past the end of `text` may be read (their content does not matter).
ReadResult<Value> parse(std::string_view text, std::string_view context, SessionCounters& counters,
                        measurement::json::FastParser& parser, std::size_t readable_after);

}  // namespace measurement::larix::json
