// The messages between a caller, its resident reader launcher and the
// readers the launcher forks, over local sequenced-packet sockets; all ends
// are the same build.
//
// The launcher keeps at most one spare reader: forked, prepared, and
// waiting for one image on a socket of its own. It offers the spare to the
// caller with an `Offer` that carries two descriptors: the caller's end of
// the spare's socket and the read end of the spare's status pipe (when the
// reader has ended and been reaped, the launcher writes its wait status, an
// int, there and closes it). The caller hands the image to the spare
// directly with a `ReadRequest` that carries the image (a sealed memory
// file) and the write end of the reply pipe.
//
// The caller asks for one offer at a time: `Want` when it holds none (the
// launcher then replaces its spare with a fresh one), `Taken` once the spare
// it was offered has its image (the launcher forks the next spare while that
// one reads). `Stop` asks the launcher to kill one of its readers.
#pragma once

#include <cstdint>

namespace measurement::hdf5 {

enum class LaunchKind : std::uint32_t { Want = 1, Taken = 2, Stop = 3 };

struct LaunchRequest {
    LaunchKind kind = LaunchKind::Want;
    std::uint32_t reserved = 0;
    std::int64_t reader = 0;  // Taken, Stop: the reader's process id
};

struct LaunchOffer {
    std::int64_t reader = 0;  // the spare's process id, or the negated error of starting it
};

inline constexpr int kOfferDescriptors = 2;

struct ReadRequest {
    std::uint64_t address_space = 0;  // bytes
    std::uint64_t cpu_seconds = 0;
};

inline constexpr int kReadDescriptors = 2;

}  // namespace measurement::hdf5
