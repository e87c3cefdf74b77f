// Finding an HDF5 file by its format signature.
#pragma once

#include <cstdint>
#include <span>

namespace measurement::entry {

// True when the 8-byte HDF5 signature sits at offset 0, 512, 1024, 2048, …
// (each offset twice the previous), tried while it fits in the bytes.
bool has_hdf5_signature(std::span<const std::uint8_t> bytes);

}  // namespace measurement::entry
