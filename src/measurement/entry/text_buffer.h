// An owned, fixed-length text buffer whose bytes start uninitialised: the
// decoders and the line-end pass write every byte anyway, and skipping the
// zero fill saves a whole pass over up to 256 MiB.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace measurement::entry {

class TextBuffer {
public:
    TextBuffer() = default;
    // Throws std::bad_alloc when memory runs out, like any other allocation.
    explicit TextBuffer(std::size_t size);

    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Keeps the first `size` bytes (never grows).
    void shrink(std::size_t size) {
        if (size < size_) size_ = size;
    }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
};

}  // namespace measurement::entry
