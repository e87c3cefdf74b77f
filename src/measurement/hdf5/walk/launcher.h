// The resident reader launcher: one per caller process, started once and
// kept, so that a read costs no start of a program: the launcher has its
// libraries loaded, the HDF5 library started and the system call filter
// compiled, and keeps spare readers forked and getting ready (see spare.h):
// one offered to the caller, who hands it the next image directly, and the
// one to offer after it. It never touches an image; each reader it forks
// reads one file, having read no other.
#pragma once

#include "measurement/hdf5/walk/spare.h"

namespace measurement::hdf5 {

// Serves the caller on standard input (see launcher_protocol.h) until it
// goes away; then stops the readers still running (and the spares) and
// returns 0.
int run_launcher(const SpareFilters& filters);

}  // namespace measurement::hdf5
