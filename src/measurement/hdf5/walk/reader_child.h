// One read in a reader process: the image on standard input, the reply on
// standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "measurement/hdf5/walk/confine.h"

namespace measurement::hdf5 {

// Exit statuses the caller reports as they are; a finished read exits 0.
inline constexpr int kReaderUsage = 2;
inline constexpr int kReaderConfinement = 3;
inline constexpr int kReaderImage = 4;
inline constexpr int kReaderReplyLost = 5;

// Confines the process (limits, descriptors, the filter), reads the image
// and writes the reply; returns the exit status. The library must be
// prepared already.
int read_image(std::uint64_t address_space, std::uint64_t cpu_seconds, const confine::Filter& filter);

// The same in a process whose limits and first filter are in place already
// (a spare reader, see spare.h), which adds `read_filter` over it before the
// image is read: the image is `inbox` or, without one, on standard input;
// the reply starts in `outbox` as far as it fits.
int read_image_confined(std::optional<std::span<const std::uint8_t>> inbox, std::span<std::uint8_t> outbox,
                        const confine::OwnFilter& read_filter);

}  // namespace measurement::hdf5
