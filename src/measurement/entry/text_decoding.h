// Bytes to text: UTF-8 as it stands, else a byte-order-marked UTF-8 or
// UTF-16, else Shift_JIS. Nothing malformed is ever replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "measurement/entry/byte_survey.h"
#include "measurement/entry/text_buffer.h"
#include "measurement/model/read_error.h"

namespace measurement::entry {

// A text that is either a view of the caller's bytes (valid UTF-8 needs no
// copy) or held in `owned` (decoded, or normalised). Moving it keeps `text`
// valid only when it views the caller's bytes, so it is passed by reference.
struct DecodedText {
    TextBuffer owned;
    std::string_view text;
    bool legacy = false;  // decoded from a byte-order mark or Shift_JIS
    // Set when the text is the caller's bytes and they were found plain
    // ASCII: whether they hold a NUL and a carriage return is known then.
    std::optional<ByteSurvey> survey;

    DecodedText() = default;
    DecodedText(const DecodedText&) = delete;
    DecodedText& operator=(const DecodedText&) = delete;
};

// "Unknown binary format or text encoding; expected UTF-8 or valid Shift-JIS"
ReadError unknown_encoding_error();

// Fills `out` with the text of `bytes` (which must outlive it).
ReadResult<void> decode_text(std::span<const std::uint8_t> bytes, DecodedText& out);

}  // namespace measurement::entry
