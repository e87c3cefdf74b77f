// Reading a text straight from a file's bytes before they were decoded and
// normalised: the line cutting notes, on the way, the bytes that decoding or
// normalising would look at (one that is not ASCII, a NUL, a carriage
// return), so that such a text can be sent back to be decoded first. A text
// whose lines end in lone carriage returns is cut at those instead, and a
// line feed is what it must not hold.
#pragma once

#include <string_view>

namespace measurement::text {

// What the bytes looked at hold. Bytes a little past a line end may be
// looked at too; they belong to the same text, so the answer for the whole
// text is the same.
struct RawBytes {
    // A byte of 0x80 or above: the text is its own decoded form only when
    // all of it is valid UTF-8, which the reader checks before it goes on.
    bool non_ascii = false;
    // A NUL, the line end the text is not cut at (a carriage return in a
    // text of line feeds, a line feed in one of carriage returns), or bytes
    // that are not valid UTF-8: the text is not read as it stands.
    bool unclean = false;
};

// The first `line_end` (a line feed or a carriage return) in [p, end), or
// null when there is none, with every byte passed over checked into `check`.
const char* find_line_end_checked(const char* p, const char* end, RawBytes& check, char line_end = '\n');

// Checks every byte of `text`, whose lines end in `line_end`, into `check`.
void check_bytes(std::string_view text, RawBytes& check, char line_end = '\n');

}  // namespace measurement::text
