// Measuring zlib streams (RFC 1950) inside container files before a library
// decodes them: a small compressed block can expand a thousandfold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace measurement::util {

// False when decoding `stream` yields more than `limit` bytes before the
// stream ends or turns out invalid. Decodes through a small scratch buffer:
// memory use does not depend on the stream.
bool zlib_output_within(std::span<const std::uint8_t> stream, std::size_t limit);

}  // namespace measurement::util
