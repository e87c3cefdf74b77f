// The resident reader launcher: one per caller process, started once and
// kept, so that a read costs a fork of a small process that has its
// libraries loaded, the HDF5 library started and the system call filter
// compiled, instead of starting a program. It never touches an image; each
// reader it forks has read no other file.
#pragma once

#include "measurement/hdf5/walk/confine.h"

namespace measurement::hdf5 {

// Serves the caller on standard input (see launcher_protocol.h) until it
// goes away; then stops the readers still running and returns 0.
int run_launcher(const confine::Filter& filter);

}  // namespace measurement::hdf5
