// The legacy binary formats: X15B, SSRL binary and X10C.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::binary {

// A document, a failure, or nullopt when the bytes are none of these formats
// (the entry then goes on to decode them as text).
std::optional<ReadResult<Measurement>> parse(std::span<const std::uint8_t> bytes);

}  // namespace measurement::binary
