// Starting a helper program of the HDF5 reader: no environment, default
// signal handling, its own process group, and nothing of the caller's but
// the descriptors it is handed.
#pragma once

#include <sys/types.h>

#include <string>

namespace measurement::hdf5 {

// Starts `argv` (argv[0] is `executable`, the list ends with nullptr) with
// `in` as its standard input and `out` as its standard output (-1: /dev/null);
// standard error goes to /dev/null. Returns 0 and sets `pid`, or the errno
// value of the failure.
int spawn_quiet(const std::string& executable, char* const argv[], int in, int out, pid_t& pid);

}  // namespace measurement::hdf5
