// A text read as one that stands in two places: whole lines (the head) and
// the rest after them (the tail). A multi-scan file reads each section behind
// the file's preamble this way, so that neither is copied to stand next to
// the other. Offsets count through the head, then on through the tail.
// A text read straight from a file's bytes whose line ends are all lone
// carriage returns (it holds no line feed) is read as it stands too: its
// tail's lines end in carriage returns (`tail_end`), which normalising would
// turn into line feeds at the same places, so every line and offset is the
// same as in the normalised text.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace measurement::text {

struct SplitText {
    std::string_view head;  // empty, or whole lines: it ends in a line feed
    std::string_view tail;
    char tail_end = '\n';  // what ends the tail's lines: a line feed or a carriage return

    SplitText() = default;
    // A text that stands in one place: all tail.
    SplitText(std::string_view whole) : tail(whole) {}  // NOLINT(google-explicit-constructor)
    SplitText(std::string_view head_lines, std::string_view rest, char rest_end = '\n')
        : head(head_lines), tail(rest), tail_end(rest_end) {}

    std::size_t size() const { return head.size() + tail.size(); }
    bool empty() const { return head.empty() && tail.empty(); }
    bool starts_with(char c) const { return head.empty() ? tail.starts_with(c) : head.starts_with(c); }

    // The text before `offset`, and the text from it on; `offset` is a line
    // start (or the end), so that a head stays whole lines.
    SplitText before(std::size_t offset) const {
        if (offset <= head.size()) return {head.substr(0, offset), {}, tail_end};
        return {head, tail.substr(0, offset - head.size()), tail_end};
    }
    SplitText from(std::size_t offset) const {
        if (offset < head.size()) return {head.substr(offset), tail, tail_end};
        return {{}, tail.substr(offset - head.size()), tail_end};
    }

    // The offset of a byte of either piece.
    std::size_t offset_of(const char* at) const {
        const std::less_equal<const char*> not_after;
        if (!head.empty() && not_after(head.data(), at) && !not_after(head.data() + head.size(), at)) {
            return static_cast<std::size_t>(at - head.data());
        }
        return head.size() + static_cast<std::size_t>(at - tail.data());
    }
    // `length` bytes from `offset`, which lie in one piece (as a line does).
    std::string_view view(std::size_t offset, std::size_t length) const {
        if (offset < head.size()) return head.substr(offset, length);
        return tail.substr(offset - head.size(), length);
    }
};

}  // namespace measurement::text
