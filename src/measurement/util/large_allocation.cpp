/*
 * Buffers under 8 MiB come straight from malloc. Larger ones are rounded up to a multiple of 2 MiB
 * and aligned to 2 MiB. On Linux, where the kernel offers it, the whole 2 MiB pages inside them
 * are then marked for huge pages.
 */
#include "measurement/util/large_allocation.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace measurement::util {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugePageThreshold = 4 * kHugePage;

}  // namespace

char* allocate_large(std::size_t size) {
    if (size < kHugePageThreshold) return static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    // Guards the rounding below: without it, size + kHugePage - 1 could wrap around to a small
    // value.
    if (size > SIZE_MAX - kHugePage) return nullptr;  // no room to round up
    // aligned_alloc needs the size to be a multiple of the alignment; for example, 9 MiB rounds up
    // to 10 MiB.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p != nullptr) advise_huge_pages(p, rounded);
    return static_cast<char*>(p);
}

void advise_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < kHugePageThreshold) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // `first` rounds the start up and `last` rounds the end down, so only whole 2 MiB pages inside
    // the range are advised.
    const std::uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (begin + bytes) / kHugePage * kHugePage;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace measurement::util
