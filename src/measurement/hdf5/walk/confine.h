// Least privilege for the reader process, set up before it looks at the image.
#pragma once

#include <cstdint>

namespace measurement::hdf5::confine {

// Address space, CPU time (the kernel stops the process past it), and no core dumps.
bool limit_resources(std::uint64_t address_space_bytes, std::uint64_t cpu_seconds);

// Closes every descriptor but standard input, output and error.
void close_other_descriptors();

// From here on the process may only read its image, write its reply, manage
// its memory and exit; any other system call (opening a file, a socket,
// starting a program, code pages) kills it.
bool forbid_system_calls();

}  // namespace measurement::hdf5::confine
