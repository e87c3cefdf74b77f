// The decoded text as every reader receives it: no NUL, no leading U+FEFF,
// every line ending a single line feed.
#pragma once

#include "measurement/entry/text_decoding.h"
#include "measurement/model/read_error.h"

namespace measurement::entry {

// Fails with "Unrecognized binary file (NUL bytes in text)" when the text
// holds U+0000; then drops every U+FEFF at the very start and turns "\r\n",
// then any other "\r", into "\n". A view of the caller's bytes is copied only
// when it holds a carriage return; an owned text is rewritten in place.
ReadResult<void> normalize(DecodedText& text);

// "\r\n" and then a lone "\r" become "\n" in `text[0, length)`, written from
// `out` onward (which may equal `text`); returns the new length.
std::size_t normalize_line_ends(const char* text, std::size_t length, char* out);

}  // namespace measurement::entry
