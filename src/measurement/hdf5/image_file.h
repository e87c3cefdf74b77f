// An image handed to a reader as a memory file of its own, sealed so that
// its size and bytes stay as they were written whoever holds it.
#pragma once

#include <cstdint>
#include <span>

namespace measurement::hdf5 {

// The descriptor (close-on-exec) of a new sealed memory file holding
// `image`, or -1 with errno set.
int sealed_image_file(std::span<const std::uint8_t> image);

// Writes all of `bytes` at the start of the memory file `file`; false with
// errno set when it could not.
bool write_at_start(int file, std::span<const std::uint8_t> bytes);

}  // namespace measurement::hdf5
