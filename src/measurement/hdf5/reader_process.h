// The HDF5 reader process, seen from the caller: the container is read by a
// separate executable under least privilege, so that a fault of the HDF5
// library on a damaged file ends that process, not the caller's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "measurement/hdf5/reply.h"
#include "measurement/model/read_error.h"

namespace measurement::hdf5 {

// The longest one container may take to read, start to finish.
inline constexpr std::chrono::milliseconds kReaderTimeLimit = std::chrono::seconds(30);

struct ReaderOptions {
    // Empty: readers forked by the resident launcher (one per process) of the
    // reader installed beside the module that holds this code (the Python
    // extension, or a test or benchmark program). Otherwise the executable
    // started by posix_spawn for this one read.
    std::string executable;
    // Polled while the reader runs; true stops it and fails the read.
    std::function<bool()> interrupted;
    std::chrono::milliseconds time_limit = kReaderTimeLimit;
};

// The reader installed beside the module that holds this code.
std::string default_reader_executable();

// Starts the reader on `image` and returns its whole reply, decoded (as it
// arrives, while the reader still works). Nothing of the reader
// (descriptor, file, process) outlives the call, but for the exit of a
// reader forked by the launcher that has sent its whole reply, which the
// launcher reaps; its death, a limit it passed or a reply it could not
// finish is a ReadError.
ReadResult<Walk> run_reader(std::span<const std::uint8_t> image, const ReaderOptions& options);

}  // namespace measurement::hdf5
