// X15B files: a 212-byte header, then 64-byte records of 15 little-endian
// single-precision floats each.
#pragma once

#include <cstdint>
#include <span>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::binary {

// The length of the header, and the little-endian 32-bit integer that opens
// every X15B file.
inline constexpr std::size_t kX15bHeaderBytes = 212;

// Reads bytes already recognised as X15B (they start with the integer 212).
ReadResult<Measurement> read_x15b(std::span<const std::uint8_t> bytes);

}  // namespace measurement::binary
