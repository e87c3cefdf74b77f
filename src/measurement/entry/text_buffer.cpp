/*
 * Allocates through the large-allocation helper and turns a null result into std::bad_alloc.
 */
#include "measurement/entry/text_buffer.h"

#include <new>

#include "measurement/util/large_allocation.h"

namespace measurement::entry {

TextBuffer::TextBuffer(std::size_t size) : data_(util::allocate_large(size)), size_(size) {
    if (!data_) throw std::bad_alloc();
}

}  // namespace measurement::entry
