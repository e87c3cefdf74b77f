// UTF-16 without its byte-order mark, to UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "measurement/entry/text_buffer.h"

namespace measurement::entry {

// nullopt for an odd length or an unpaired surrogate.
std::optional<TextBuffer> decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian);

}  // namespace measurement::entry
