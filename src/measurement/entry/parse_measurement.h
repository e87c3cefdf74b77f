// The one entry from a file's bytes to a measurement document.
#pragma once

#include <cstdint>
#include <span>

#include "measurement/hdf5/reader_process.h"
#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement {

// Input budget, gzip, HDF5 probe, legacy binaries, text decoding and routing.
// Keeps no state and never modifies `bytes`. HDF5 containers are read by the
// reader process that `hdf5_reader` describes.
ReadResult<Measurement> parse_measurement(std::span<const std::uint8_t> bytes,
                                          const hdf5::ReaderOptions& hdf5_reader = {});

}  // namespace measurement
