// A spare reader: forked by the launcher ahead of any request, it makes
// itself ready while the caller is busy elsewhere, then reads exactly one
// image and exits. Before the image it has read nothing but the launcher's
// own rehearsal containers (made in memory, never a file), so it is as
// fresh for its one file as a reader forked on request.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <vector>

#include "measurement/hdf5/walk/confine.h"

namespace measurement::hdf5 {

// Walks each rehearsal container, the reply going nowhere.
void rehearse(std::span<const std::vector<std::uint8_t>> images);

// Runs in a process the launcher (`launcher`) has just forked; `socket` is
// its end of the spare's socket. Installs `filter` (compiled with
// `before_image`) before anything else, then, until its one request comes
// (see launcher_protocol.h), rehearses the walk and maps heap memory, so
// that the pages a read writes (the heap, the library's tables, the reply
// buffer) and the code it runs are mapped in this process before the image
// comes. Then sets its limits from the request, puts the image and the
// reply pipe on standard input and output, and reads. Exits with the
// reader's status.
[[noreturn]] void serve_as_spare(int socket, pid_t launcher, std::span<const std::vector<std::uint8_t>> rehearsal,
                                 const confine::Filter& filter);

}  // namespace measurement::hdf5
