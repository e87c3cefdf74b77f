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
// A hard limit the reader inherited, lower than the one it asks for, leaves
// it too little of that resource to read at all (the caller names the
// limit): the address space (RLIMIT_AS) has no room to map the image, or
// the CPU time (RLIMIT_CPU) is less than confine::kLeastCpuTime.
inline constexpr int kReaderAddressSpace = 6;
inline constexpr int kReaderCpuTime = 7;

// The limits a read asks for (see confine::limit_resources).
struct ReadLimits {
    std::uint64_t address_space = 0;  // bytes
    std::uint64_t cpu_seconds = 0;
};

// Confines the process (limits, descriptors, the filter), reads the image
// and writes the reply; returns the exit status. The library must be
// prepared already.
int read_image(ReadLimits asked, const confine::Filter& filter);

// The same in a process whose first filter is in place already (a spare
// reader, see spare.h): sets its limits, then adds `read_filter` over that
// filter before the image is read: the image is `inbox` or, without one, on
// standard input; the reply starts in `outbox` as far as it fits.
int read_image_confined(ReadLimits asked, std::optional<std::span<const std::uint8_t>> inbox,
                        std::span<std::uint8_t> outbox, const confine::OwnFilter& read_filter);

}  // namespace measurement::hdf5
