// HDF5 containers read from an in-memory image; never reaches outside the file.
#pragma once

#include <cstdint>
#include <span>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::hdf5 {

ReadResult<Measurement> parse(std::span<const std::uint8_t> bytes);

}  // namespace measurement::hdf5
