// Least privilege for the reader process, set up before it looks at the image.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace measurement::hdf5::confine {

// Address space, CPU time (the kernel stops the process past it), and no core dumps.
bool limit_resources(std::uint64_t address_space_bytes, std::uint64_t cpu_seconds);

// Closes every descriptor but standard input, output and error.
void close_other_descriptors();

// The system call filter of a reader, compiled once: from its installation
// on, the process may only read its image, write its reply, manage its
// memory and exit; any other system call (opening a file, a socket, starting
// a program, code pages) kills it.
struct Filter {
    std::vector<sock_filter> program;
};
// `before_image`: the filter of a spare reader, installed before it is
// given its image, which also lets it receive the image and the reply pipe
// on its socket (standard input), move them onto standard input and output,
// close descriptors, lower its own limits and learn the image's size. None
// of these reaches a file, a socket or a program.
std::optional<Filter> compile_filter(bool before_image = false);

// Installs the filter for the calling process (and for good).
bool install(const Filter& filter);

}  // namespace measurement::hdf5::confine
