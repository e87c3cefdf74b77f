// Memory for a large buffer written once from start to end: for such a
// buffer the page faults of the first touch cost as much as the writing
// itself, so large ones are aligned to huge pages and, where the system
// offers it, marked for them (a hint; nothing depends on it being taken).
#pragma once

#include <cstddef>

namespace measurement::util {

// `size` bytes, uninitialised, or null when memory runs out; released with
// std::free.
char* allocate_large(std::size_t size);

// Marks the whole huge pages inside [data, data + bytes) for huge pages, when
// the range is large enough to be worth it; memory that is already allocated
// (a reserved vector) is filled front to back just the same.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace measurement::util
