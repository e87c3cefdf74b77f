// The reader process's work: walks an HDF5 container held in memory and
// writes what it keeps as a reply (see measurement/hdf5/reply.h). Only the
// reader process and the in-process test and fuzz harnesses link this; it
// uses libhdf5, which keeps process-wide state, so one walk runs at a time
// in a process.
#pragma once

#include <cstdint>
#include <span>

#include "measurement/hdf5/reply.h"

namespace measurement::hdf5 {

// Starts the library and sets its process-wide switches (no plugins, no
// error printing); the walk does so too, this only makes it happen early.
bool prepare_library();

// Writes the whole reply to `out`: the records of the walk, then `End`, or
// `Failure` with the read's message. Returns false when `out` refused bytes.
bool walk_container(std::span<const std::uint8_t> image, ReplySink& out);

// Walks a rehearsal container (see Container::rehearsal_images), its reply
// going nowhere.
void rehearse(std::span<const std::uint8_t> image);

}  // namespace measurement::hdf5
