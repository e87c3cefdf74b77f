// The written text of a whole document in a buffer of its own: reserved once
// from an estimate of the written size, in huge pages when large (see
// util::allocate_large), and grown by doubling when the estimate falls short.
// The writer appends to it as to a std::string.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace measurement::json {

class DocumentText {
public:
    DocumentText() = default;

    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }

    // Throws std::bad_alloc when memory runs out, like any other allocation.
    void reserve(std::size_t capacity);

    void push_back(char c) {
        if (size_ == capacity_) grow(1);
        data_.get()[size_++] = c;
    }
    void append(const char* first, const char* last) { append(std::string_view(first, static_cast<std::size_t>(last - first))); }
    void append(std::string_view text) {
        if (capacity_ - size_ < text.size()) grow(text.size());
        if (!text.empty()) std::memcpy(data_.get() + size_, text.data(), text.size());
        size_ += text.size();
    }
    // Appends `length` bytes of this text from `offset` on.
    void repeat(std::size_t offset, std::size_t length) {
        if (capacity_ - size_ < length) grow(length);
        std::memcpy(data_.get() + size_, data_.get() + offset, length);
        size_ += length;
    }
    DocumentText& operator+=(std::string_view text) {
        append(text);
        return *this;
    }

private:
    void grow(std::size_t more);

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace measurement::json
