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
    if (size > SIZE_MAX - kHugePage) return nullptr;  // no room to round up
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<char*>(p);
}

}  // namespace measurement::util
