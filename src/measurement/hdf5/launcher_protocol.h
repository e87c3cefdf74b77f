// The messages between a caller and its resident reader launcher, over a
// local sequenced-packet socket; both ends are the same build.
//
// `Read` carries three descriptors: the image (a sealed memory file), the
// write end of the reply pipe and the write end of a status pipe. The
// launcher starts a reader on the first two and answers with its process id
// (or the negated error); when the reader has ended and been reaped, the
// launcher writes its wait status (an int) to the status pipe and closes it.
// `Stop` asks it to kill one of its readers that is still running.
#pragma once

#include <cstdint>

namespace measurement::hdf5 {

enum class LaunchKind : std::uint32_t { Read = 1, Stop = 2 };

struct LaunchRequest {
    LaunchKind kind = LaunchKind::Read;
    std::uint32_t reserved = 0;
    std::uint64_t first = 0;   // Read: address space in bytes; Stop: the reader's process id
    std::uint64_t second = 0;  // Read: CPU seconds
};

struct LaunchAnswer {
    std::int64_t reader = 0;  // process id, or the negated error of starting it
};

inline constexpr int kLaunchDescriptors = 3;

}  // namespace measurement::hdf5
