// A spare reader: forked by the launcher ahead of any request, it makes
// itself ready while the caller is busy elsewhere, then reads exactly one
// image and exits. It reads nothing before its image.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measurement/hdf5/walk/confine.h"

namespace measurement::hdf5 {

// Small containers of the library's own making (see
// Container::rehearsal_images), never an image of the caller's.
using RehearsalImages = std::vector<std::vector<std::uint8_t>>;

// The memory files a spare reads its image from and writes its reply to
// (see launcher_protocol.h), with their sizes.
struct SpareBoxes {
    int inbox = -1;
    std::size_t inbox_bytes = 0;
    int outbox = -1;
    std::size_t outbox_bytes = 0;
};

// A spare's two system call filters (see confine.h), compiled once in the
// launcher: the one it waits for its request under, and the stricter one
// it adds over that for its read, which can no longer change its limits,
// descriptors or filters.
struct SpareFilters {
    confine::Filter before_image;  // compiled with `before_image`
    confine::Filter read;
};

// Runs in a process the launcher (`launcher`) has just forked; `socket` is
// its end of the spare's socket. Maps its boxes, closes every other
// descriptor and installs `filters.before_image` before anything else,
// then, until its one request comes (see launcher_protocol.h), maps in bulk
// the memory a read touches (the boxes, the code, the data, the heap and
// room for it to grow), which a fresh process would otherwise map one page
// fault at a time during the read, then walks the `rehearsal` containers.
// Then puts the reply pipe (and an attached image) on standard output (and
// input), sets its limits from the request, adds `filters.read`, and reads.
// Exits with the reader's status.
[[noreturn]] void serve_as_spare(int socket, const SpareBoxes& boxes, pid_t launcher, const SpareFilters& filters,
                                 const RehearsalImages& rehearsal);

}  // namespace measurement::hdf5
