// HDF5 containers read from an in-memory image; never reaches outside the file.
#pragma once

#include <cstdint>
#include <span>

#include "measurement/hdf5/reader_process.h"
#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::hdf5 {

// The container is walked by the reader process (see reader_process.h);
// this side pairs what it kept into scans.
ReadResult<Measurement> parse(std::span<const std::uint8_t> bytes, const ReaderOptions& options = {});

struct Walk;

// The document of a decoded reply: its datasets and notes, and the scans.
ReadResult<Measurement> document_of(Walk walk);

}  // namespace measurement::hdf5
