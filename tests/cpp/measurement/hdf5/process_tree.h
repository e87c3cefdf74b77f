// The process tree as /proc shows it, for the reader tests' checks of which
// reader processes exist. Only the tests include this header.
#pragma once

#include <sys/types.h>

#include <vector>

namespace measurement::hdf5::testing {

// The children of process `pid` (all its threads').
std::vector<pid_t> children_of(pid_t pid);

}  // namespace measurement::hdf5::testing
