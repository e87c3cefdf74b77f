// The messages between a caller, its resident reader launcher and the
// readers the launcher forks, over local sequenced-packet sockets; all ends
// are the same build.
//
// The launcher keeps at most two spare readers, each forked, getting ready,
// and waiting for one image on a socket of its own: the one it has offered
// and the one it will offer next. It offers a spare to the caller with an
// `Offer` that carries four descriptors: the caller's end of the spare's
// socket, the read end of the spare's status pipe (when the reader has
// ended and been reaped, the launcher writes its wait status, an int, there
// and closes it), and the spare's inbox and outbox. The caller
// hands the image to the spare directly with a `ReadRequest` that carries
// the write end of the reply pipe and, for an image larger than the inbox,
// the image (a sealed memory file).
//
// The inbox and outbox are memory files made for this one spare, which has
// them mapped and their pages in place before any request: the caller
// writes an image that fits into the inbox, and the reader writes its reply
// into the outbox as far as it fits (see reply.h for how the reply pipe
// tells how much). They are never used for another reader, so nothing of
// one file reaches the reader of the next.
//
// The caller asks for one offer at a time: `Want` when it holds none (the
// launcher then replaces the spare it offered last), `Taken` once the spare
// it was offered has its image. Either way the launcher offers the spare it
// forked at the request before (a new one when it holds none), then forks
// the next one, which gets ready while the reader reads. Both say how large
// the next spare's inbox and outbox should be (the launcher keeps each
// within its bounds). `Stop` asks the launcher to kill one of its readers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace measurement::hdf5 {

enum class LaunchKind : std::uint32_t { Want = 1, Taken = 2, Stop = 3 };

// A spare's inbox and outbox hold at least this much and at most that.
inline constexpr std::size_t kBoxMinBytes = std::size_t{256} << 10;
inline constexpr std::size_t kBoxMaxBytes = std::size_t{16} << 20;

struct LaunchRequest {
    LaunchKind kind = LaunchKind::Want;
    std::uint32_t reserved = 0;
    std::int64_t reader = 0;  // Taken, Stop: the reader's process id
    std::uint64_t inbox_bytes = 0;   // Want, Taken: wished for the next spare
    std::uint64_t outbox_bytes = 0;
};

struct LaunchOffer {
    std::int64_t reader = 0;  // the spare's process id, or the negated error of starting it
    std::uint64_t inbox_bytes = 0;
    std::uint64_t outbox_bytes = 0;
};

inline constexpr int kOfferDescriptors = 4;

struct ReadRequest {
    std::uint64_t address_space = 0;  // bytes
    std::uint64_t cpu_seconds = 0;
    std::uint64_t image_bytes = 0;
    // 1: the image comes as a descriptor of its own (the request's second),
    // else it is in the inbox.
    std::uint64_t image_attached = 0;
};

// The reply pipe, then the image when attached.
inline constexpr int kReadDescriptorsMax = 2;

}  // namespace measurement::hdf5
