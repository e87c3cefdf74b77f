// An owned, fixed-length text buffer whose bytes start uninitialised: the
// decoders and the line-end pass write every byte anyway, and skipping the
// zero fill saves a whole pass over up to 256 MiB.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace measurement::entry {

class TextBuffer {
public:
    TextBuffer() = default;
    explicit TextBuffer(std::size_t size) : data_(new char[size]), size_(size) {}

    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Keeps the first `size` bytes (never grows).
    void shrink(std::size_t size) {
        if (size < size_) size_ = size;
    }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

}  // namespace measurement::entry
