// White-space separated words of a line, without copying the line.
#pragma once

#include <cstddef>
#include <string_view>

namespace measurement::text {

// Walks the words of `text` (runs of characters other than Unicode white
// space) from left to right. `next` returns false once the text is used up.
class Words {
public:
    explicit Words(std::string_view text) : text_(text) {}
    bool next(std::string_view& word);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace measurement::text
