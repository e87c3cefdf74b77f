#include "measurement/hdf5/walk/spare.h"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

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
constexpr std::size_t kMapStep = std::size_t{64} << 10;
// The reserve comes from the heap's top and stays there once freed: the
// allocator neither maps it apart nor hands it back.
constexpr int kMapApartAbove = 32 << 20;
constexpr int kKeepFreeBelow = 64 << 20;
#ifndef MADV_POPULATE_READ
constexpr int MADV_POPULATE_READ = 22;
#endif
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// Memory a spare maps ahead of its read: with `write`, ready to be written
// (a private page as its own copy); else only present.
struct Pages {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    bool write = false;
    bool library = false;  // else the program's own
};

// The program's and its libraries' code, constants and data, as loaded (the
// program first).
int add_segments(dl_phdr_info* info, std::size_t, void* out) {
    auto& pages = *static_cast<std::vector<Pages>*>(out);
    const bool library = !pages.empty();
    std::uintptr_t relro_to = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_GNU_RELRO) relro_to = info->dlpi_addr + header.p_vaddr + header.p_memsz;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || header.p_memsz == 0) continue;
        const std::uintptr_t from = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t to = from + header.p_memsz;
        if ((header.p_flags & PF_W) == 0) {
            pages.push_back({from, to, false, library});
            continue;
        }
        // Its part made read-only once relocated is only read.
        const std::uintptr_t writable = std::clamp(relro_to, from, to);
        if (writable > from) pages.push_back({from, writable, false, library});
        if (to > writable) pages.push_back({writable, to, true, library});
    }
    return 0;
}

struct Request {
    ReadRequest read;
    int fds[kReadDescriptorsMax] = {-1, -1};
    int count = 0;
    ssize_t received = -1;

    bool take(bool wait) {
        received = receive_message(STDIN_FILENO, &read, sizeof read, fds, kReadDescriptorsMax, count, wait);
        return received != -1 || errno != EAGAIN;
    }
    // Well formed: the descriptors it says, an image that fits its inbox.
    bool valid(std::size_t inbox_bytes) const {
        if (received != static_cast<ssize_t>(sizeof read) || read.image_attached > 1) return false;
        if (count != 1 + static_cast<int>(read.image_attached)) return false;
        return read.image_attached == 1 || read.image_bytes <= inbox_bytes;
    }
};

// A spare's boxes as mapped: the inbox only read, the outbox written.
struct MappedBoxes {
    const std::uint8_t* inbox = nullptr;
    std::size_t inbox_bytes = 0;
    std::uint8_t* outbox = nullptr;
    std::size_t outbox_bytes = 0;
};

bool map_boxes(const SpareBoxes& boxes, MappedBoxes& mapped) {
    void* inbox = mmap(nullptr, boxes.inbox_bytes, PROT_READ, MAP_SHARED, boxes.inbox, 0);
    if (inbox == MAP_FAILED) return false;
    void* outbox = mmap(nullptr, boxes.outbox_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, boxes.outbox, 0);
    if (outbox == MAP_FAILED) return false;
    mapped = {static_cast<const std::uint8_t*>(inbox), boxes.inbox_bytes, static_cast<std::uint8_t*>(outbox),
              boxes.outbox_bytes};
    return true;
}

// Maps [from, to) a step at a time (see Pages), until it all is or the
// request has come (then true, and `request` holds it).
bool map_pages(Pages pages, Request& request) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (pages.from + page - 1) / page * page;
    const std::uintptr_t to = pages.to / page * page;
    for (std::uintptr_t at = from; at < to; at += kMapStep) {
        if (request.take(false)) return true;
        const std::size_t length = std::min<std::uintptr_t>(kMapStep, to - at);
        if (madvise(reinterpret_cast<void*>(at), length, pages.write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) == 0 ||
            errno != EINVAL) {
            continue;  // done, or memory it may not write (then left as it is)
        }
        // A kernel without it: one access per page does the same, more slowly.
        for (std::size_t offset = 0; offset < length; offset += page) {
            auto* byte = reinterpret_cast<volatile char*>(at + offset);
            const char value = *byte;
            if (pages.write) *byte = value;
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
    if (heap <= top && map_pages({top - heap, top, true}, request)) return true;
    void* block = std::malloc(kHeapReserve);
    if (block == nullptr) return false;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const bool arrived = map_pages({start, start + kHeapReserve, true}, request);
    std::free(block);
    return arrived;
}

// Readies the process for its read, looking for the request between steps:
// a spare asked early starts at once with what it has (each step only saves
// time; none is needed). The pages a read touches are mapped in bulk, far
// faster than by the faults of a read, most used first: the program's code,
// constants and data (each written page of the launcher's a copy of its
// own), the heap, the boxes (their memory files' pages are made here, off
// the caller's path), then the libraries'.
bool get_ready(const MappedBoxes& boxes, Request& request) {
    std::vector<Pages> segments;
    dl_iterate_phdr(add_segments, &segments);
    const auto libraries =
        std::find_if(segments.begin(), segments.end(), [](const Pages& pages) { return pages.library; });
    for (auto pages = segments.begin(); pages != libraries; ++pages) {
        if (map_pages(*pages, request)) return true;
    }
    if (map_heap(request)) return true;
    const auto outbox = reinterpret_cast<std::uintptr_t>(boxes.outbox);
    const auto inbox = reinterpret_cast<std::uintptr_t>(boxes.inbox);
    if (map_pages({inbox, inbox + boxes.inbox_bytes, false}, request) ||
        map_pages({outbox, outbox + boxes.outbox_bytes, true}, request)) {
        return true;
    }
    for (auto pages = libraries; pages != segments.end(); ++pages) {
        if (map_pages(*pages, request)) return true;
    }
    return false;
}

// Walks the rehearsal containers, looking for the request before each. A
// new process's first walk runs markedly slower than its later ones, even
// with every page it touches mapped: the processor has yet to learn this
// process's paths through the library. A rehearsal pays that ahead of the
// read. True when the request came meanwhile.
bool rehearse_walks(const RehearsalImages& rehearsal, Request& request) {
    for (const auto& image : rehearsal) {
        if (request.take(false)) return true;
        rehearse(image);
    }
    return false;
}

}  // namespace

void serve_as_spare(int socket, const SpareBoxes& boxes, pid_t launcher, const SpareFilters& filters,
                    const RehearsalImages& rehearsal) {
    // A reader never outlives its launcher (nor one that died before this line).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) _exit(kReaderConfinement);
    // Its socket becomes standard input, its boxes stay as mappings only,
    // and every other descriptor closes (the launcher's socket to the caller
    // above all: the caller must see the launcher go when it goes).
    MappedBoxes mapped;
    if (dup3(socket, STDIN_FILENO, 0) < 0 || !map_boxes(boxes, mapped)) _exit(kReaderImage);
    confine::close_other_descriptors();
    mallopt(M_MMAP_THRESHOLD, kMapApartAbove);
    mallopt(M_TRIM_THRESHOLD, kKeepFreeBelow);
    // The filter holds before anything is received.
    if (!confine::install(filters.before_image)) _exit(kReaderConfinement);
    // The read's filter is made ready here, so that adding it is one system
    // call on the read's path.
    const confine::OwnFilter read_filter = confine::own_filter(filters.read);

    Request request;
    if (!get_ready(mapped, request) && !rehearse_walks(rehearsal, request)) request.take(true);
    if (!request.valid(mapped.inbox_bytes)) _exit(kReaderImage);
    // The descriptors take the places a spawned reader's have; then the
    // limits hold before the image is touched (an attached one has not even
    // been mapped yet), and the read's filter before the image is read.
    if (dup3(request.fds[0], STDOUT_FILENO, 0) < 0) _exit(kReaderImage);
    const ReadLimits limits{request.read.address_space, request.read.cpu_seconds};
    std::span<std::uint8_t> outbox(mapped.outbox, mapped.outbox_bytes);
    if (request.read.image_attached == 1) {
        if (dup3(request.fds[1], STDIN_FILENO, 0) < 0) _exit(kReaderImage);
        _exit(read_image_confined(limits, std::nullopt, outbox, read_filter));
    }
    _exit(read_image_confined(
        limits, std::span<const std::uint8_t>(mapped.inbox, static_cast<std::size_t>(request.read.image_bytes)),
        outbox, read_filter));
}

}  // namespace measurement::hdf5
