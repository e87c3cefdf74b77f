/*
 * Buffer growth for DocumentText: reserve moves the used bytes into a larger block from
 * util::allocate_large and throws std::bad_alloc when none comes back, and grow asks for at least
 * double the capacity, capped at SIZE_MAX.
 */
#include "measurement/json/document_text.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "measurement/util/large_allocation.h"

namespace measurement::json {

void DocumentText::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    std::unique_ptr<char, Free> larger(util::allocate_large(capacity));
    if (!larger) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
    data_ = std::move(larger);
    capacity_ = capacity;
}

void DocumentText::grow(std::size_t more) {
    if (more > SIZE_MAX - size_) throw std::bad_alloc();
    reserve(std::max(size_ + more, capacity_ <= SIZE_MAX / 2 ? 2 * capacity_ : SIZE_MAX));
}

}  // namespace measurement::json
