#include "measurement/text/words.h"

#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

// Length of the white-space character at `pos`, 0 when another character is there.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    std::size_t next = pos;
    return util::is_white_space(util::next_scalar(text, next)) ? next - pos : 0;
}

// Length of the UTF-8 sequence starting with the byte `c`.
std::size_t sequence_length(unsigned char c) { return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2; }

}  // namespace

bool Words::next(std::string_view& word) {
    while (pos_ < text_.size()) {
        if (const std::size_t skip = white_space_at(text_, pos_)) {
            pos_ += skip;
            continue;
        }
        std::size_t end = pos_;
        while (end < text_.size() && white_space_at(text_, end) == 0) {
            end += sequence_length(static_cast<unsigned char>(text_[end]));
            if (end > text_.size()) end = text_.size();
        }
        word = text_.substr(pos_, end - pos_);
        pos_ = end;
        return true;
    }
    return false;
}

}  // namespace measurement::text
