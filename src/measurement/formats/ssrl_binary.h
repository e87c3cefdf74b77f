// SSRL binary files: an 800-byte header holding a dimension record, column
// labels, then a matrix of 4-byte floats in IEEE or legacy VAX F_floating form.
#pragma once

#include <cstdint>
#include <span>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::binary {

// Reads bytes already recognised as SSRL binary ("SSRL" first, a zero byte
// among the first 80).
ReadResult<Measurement> read_ssrl_binary(std::span<const std::uint8_t> bytes);

}  // namespace measurement::binary
