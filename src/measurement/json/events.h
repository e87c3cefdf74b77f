// The JSON reader's parse events, recorded in text order with the offset
// where each ends, for decoders that report faults at their place in the
// text (the spectrum selection). A syntax, depth or count failure ends the
// recording; the events before it are kept so that a decoder can report a
// fault that comes earlier in the text first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/json/read.h"

namespace measurement::json {

enum class EventKind : std::uint8_t {
    Null,
    Bool,
    Unsigned,
    Signed,
    Float,
    String,
    Key,
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
};

struct Event {
    EventKind kind = EventKind::Null;
    union {  // the member of the event's kind
        bool boolean;
        std::uint64_t unsigned_value = 0;
        std::int64_t signed_value;
        double float_value;
    };
    std::size_t end = 0;  // offset just past the event's last byte
    std::string text;     // String and Key, unescaped
};

struct EventTape {
    std::vector<Event> events;
    std::optional<ReadFailure> failure;  // set when the text is not one complete value
};

// Records the events of `text`. Repeated keys are recorded as they come
// unless `options.duplicates` rejects them.
EventTape read_events(std::string_view text, const ReadOptions& options = {});

// A failure of kind `kind` whose position is the byte just before `end`
// (line from 1; column counts that line's bytes up to `end`, 0 when `end`
// is at a line start), its message `message` followed by the position.
ReadFailure failure_at(std::string_view text, std::size_t end, std::string_view message,
                       ErrorKind kind = ErrorKind::Syntax);

}  // namespace measurement::json
