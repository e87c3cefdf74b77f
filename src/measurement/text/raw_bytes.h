// Reading a text straight from a file's bytes before they were decoded and
// normalised: the line cutting notes, on the way, every byte that decoding
// or normalising would act on (one that is not ASCII, a NUL, a carriage
// return), so that such a text can be sent back to be decoded first.
#pragma once

#include <string_view>

namespace measurement::text {

// Set once any byte looked at is not plain ASCII, or is a NUL or a carriage
// return. Bytes a little past a line end may be looked at too; they belong
// to the same text, so the answer for the whole text is the same.
struct RawBytes {
    bool unclean = false;
};

// The first line feed in [p, end), or null when there is none, with every
// byte passed over checked into `check`.
const char* find_line_feed_checked(const char* p, const char* end, RawBytes& check);

// Checks every byte of `text` into `check`.
void check_bytes(std::string_view text, RawBytes& check);

}  // namespace measurement::text
