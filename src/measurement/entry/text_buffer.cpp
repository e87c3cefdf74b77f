#include "measurement/entry/text_buffer.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace measurement::entry {

namespace {

// A fresh text buffer is written once from start to end, and for large texts
// the page faults of that first touch cost as much as the writing itself.
// Large buffers are therefore aligned to huge pages and, where the system
// offers it, marked for them (a hint; nothing depends on it being taken).
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugePageThreshold = 4 * kHugePage;

char* allocate(std::size_t size) {
    if (size < kHugePageThreshold) return static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<char*>(p);
}

}  // namespace

TextBuffer::TextBuffer(std::size_t size) : data_(allocate(size)), size_(size) {
    if (!data_) throw std::bad_alloc();
}

}  // namespace measurement::entry
