// Shift_JIS as browsers decode it: ASCII and 0x80 as themselves, half-width
// katakana A1-DF, and double-byte characters by the jis0208 table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "measurement/entry/text_buffer.h"

namespace measurement::entry {

// The bytes as UTF-8, or nullopt at the first malformed or unmapped
// sequence (a lone A0 or FD-FF, an unmapped pair, a lead byte at the end).
// Nothing is ever replaced.
std::optional<TextBuffer> decode_shift_jis(std::span<const std::uint8_t> bytes);

}  // namespace measurement::entry
