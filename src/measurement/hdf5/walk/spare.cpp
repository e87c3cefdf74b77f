#include "measurement/hdf5/walk/spare.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "measurement/hdf5/descriptor_message.h"
#include "measurement/hdf5/launcher_protocol.h"
#include "measurement/hdf5/walk/reader_child.h"
#include "measurement/hdf5/walk/walk.h"

namespace measurement::hdf5 {

namespace {

// Heap memory a spare maps while it waits: what the reads of common files
// grow the heap by (the chunk indexes of a long scan are the most), which a
// fresh process would otherwise map one page fault at a time during the
// read. It is mapped in steps, between which the spare looks for its
// request, so a spare asked early starts at once with what it has.
constexpr std::size_t kHeapReserve = std::size_t{4} << 20;
constexpr std::size_t kMapStep = std::size_t{256} << 10;
// The reserve comes from the heap's top and stays there once freed: the
// allocator neither maps it apart nor hands it back.
constexpr int kMapApartAbove = 32 << 20;
constexpr int kKeepFreeBelow = 64 << 20;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

struct Request {
    ReadRequest read;
    int fds[kReadDescriptors] = {-1, -1};
    int count = 0;
    ssize_t received = -1;

    bool take(bool wait) {
        received = receive_message(STDIN_FILENO, &read, sizeof read, fds, kReadDescriptors, count, wait);
        return received != -1 || errno != EAGAIN;
    }
};

// Makes the pages of [from, to) this process's own, writable and present,
// a step at a time, until they all are or the request has come (then true,
// and `request` holds it).
bool map_pages(std::uintptr_t from, std::uintptr_t to, Request& request) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    from = (from + page - 1) / page * page;
    to = to / page * page;
    for (std::uintptr_t at = from; at < to; at += kMapStep) {
        if (request.take(false)) return true;
        const std::size_t length = std::min<std::uintptr_t>(kMapStep, to - at);
        if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) {
            // A kernel without it: one write per page does the same, more slowly.
            for (std::size_t offset = 0; offset < length; offset += page) {
                auto* byte = reinterpret_cast<volatile char*>(at + offset);
                *byte = *byte;
            }
        }
    }
    return false;
}

// Maps the heap: the part inherited from the launcher (a read writes into
// its free chunks, each page a copy on first write) and the reserve above
// it. True when the request came meanwhile.
bool map_heap(Request& request) {
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::size_t heap = mallinfo2().arena;
    if (heap <= top && map_pages(top - heap, top, request)) return true;
    void* block = std::malloc(kHeapReserve);
    if (block == nullptr) return false;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const bool arrived = map_pages(start, start + kHeapReserve, request);
    std::free(block);
    return arrived;
}

// Readies the process for its read, looking for the request between steps:
// a spare asked early starts at once with what it has (each step only saves
// time; none is needed). Only the first rehearsal container, in the format
// most files have, is walked again here: the launcher walked them all. True
// when the request came meanwhile.
bool get_ready(std::span<const std::vector<std::uint8_t>> rehearsal, Request& request) {
    touch_reply_buffer();
    if (request.take(false)) return true;
    rehearse(rehearsal.first(std::min<std::size_t>(rehearsal.size(), 1)));
    return map_heap(request);
}

}  // namespace

void rehearse(std::span<const std::vector<std::uint8_t>> images) {
    class Nowhere final : public ReplySink {
    public:
        bool write(std::span<const std::uint8_t>) override { return true; }
    } nowhere;
    for (const auto& image : images) (void)walk_container(image, nowhere);
}

void serve_as_spare(int socket, pid_t launcher, std::span<const std::vector<std::uint8_t>> rehearsal,
                    const confine::Filter& filter) {
    // A reader never outlives its launcher (nor one that died before this line).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) _exit(kReaderConfinement);
    // Its socket becomes standard input, and every other descriptor closes
    // (the launcher's socket to the caller above all: the caller must see
    // the launcher go when it goes).
    if (dup3(socket, STDIN_FILENO, 0) < 0) _exit(kReaderImage);
    confine::close_other_descriptors();
    mallopt(M_MMAP_THRESHOLD, kMapApartAbove);
    mallopt(M_TRIM_THRESHOLD, kKeepFreeBelow);
    // The filter holds before anything is received.
    if (!confine::install(filter)) _exit(kReaderConfinement);

    Request request;
    if (!get_ready(rehearsal, request)) request.take(true);
    if (request.received != static_cast<ssize_t>(sizeof request.read) || request.count != kReadDescriptors) {
        _exit(kReaderImage);
    }
    // The limits hold before the image is touched (it has not even been
    // mapped yet); its descriptors then take the places a spawned reader's have.
    if (!confine::limit_resources(request.read.address_space, request.read.cpu_seconds)) _exit(kReaderConfinement);
    if (dup3(request.fds[0], STDIN_FILENO, 0) < 0 || dup3(request.fds[1], STDOUT_FILENO, 0) < 0) {
        _exit(kReaderImage);
    }
    _exit(read_image_confined());
}

}  // namespace measurement::hdf5
