// Starting a helper program of the HDF5 reader: no environment, default
// signal handling, its own process group, and nothing of the caller's but
// the descriptors it is handed.
#pragma once

#include <string>

#include "measurement/hdf5/child_process.h"

namespace measurement::hdf5 {

// Starts `argv` (argv[0] is `executable`, the list ends with nullptr) with
// `in` as its standard input and `out` as its standard output (-1: /dev/null);
// standard error goes to /dev/null. Returns 0 and sets `child`, or the errno
// value of the failure. Slots for the child's descriptor are set aside
// before it starts, so a program at its descriptor limit gets EMFILE and no
// child. A child started whose descriptor still cannot be had (no memory) is
// left to end by itself once its caller closes the descriptors it handed it:
// it is never signalled or waited on by its id.
int spawn_quiet(const std::string& executable, char* const argv[], int in, int out, ChildProcess& child);

// A reader (or its launcher) that ended before it was handed its image.
inline constexpr const char* kEndedEarly = "the reader process ended before it took the image";

// Why spawn_quiet failed, for a message: its errno value in words, a child
// that ended at once, or a system without process descriptors.
std::string spawn_failure(int error);

}  // namespace measurement::hdf5
