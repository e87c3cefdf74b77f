// Reading a text straight from a file's bytes before they were decoded and
// normalised: the line cutting notes, on the way, the bytes that decoding or
// normalising would look at (one that is not ASCII, a NUL, a carriage
// return), so that such a text can be sent back to be decoded first.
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
    // A NUL or a carriage return, or bytes that are not valid UTF-8: the
    // text is not its own decoded, normalised form.
    bool unclean = false;
};

// The first line feed in [p, end), or null when there is none, with every
// byte passed over checked into `check`.
const char* find_line_feed_checked(const char* p, const char* end, RawBytes& check);

// Checks every byte of `text` into `check`.
void check_bytes(std::string_view text, RawBytes& check);

}  // namespace measurement::text
