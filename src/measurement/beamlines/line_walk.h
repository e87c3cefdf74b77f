// Lines of a whole text, found without cutting the whole text into lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "measurement/text/find.h"

namespace measurement::beamlines {

// Lines end at a line feed (a carriage return before it is removed); a final
// line feed starts no extra line and an empty text has none.
class LineWalk {
public:
    explicit LineWalk(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const std::size_t feed = text_.find('\n', pos_);
        const std::size_t end = feed == std::string_view::npos ? text_.size() : feed;
        std::size_t stop = end;
        if (feed != std::string_view::npos && stop > pos_ && text_[stop - 1] == '\r') --stop;
        line = text_.substr(pos_, stop - pos_);
        pos_ = end + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The line of `text` that holds position `at`.
inline std::string_view line_around(std::string_view text, std::size_t at) {
    const std::size_t feed_before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    const std::size_t start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
    const std::size_t feed = text.find('\n', at);
    std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
    if (feed != std::string_view::npos && stop > start && text[stop - 1] == '\r') --stop;
    return text.substr(start, stop - start);
}

// The first line of `text` that contains `needle` and passes `test`. Only the
// lines holding the needle are looked at, each once, so a long table costs
// one substring search.
template <class Test>
std::optional<std::string_view> first_line_with(std::string_view text, std::string_view needle, Test test) {
    std::size_t from = 0;
    while (true) {
        const std::size_t hit = text::find_text(text, needle, from);
        if (hit == std::string_view::npos) return std::nullopt;
        const std::string_view line = line_around(text, hit);
        if (test(line)) return line;
        const std::size_t line_end = static_cast<std::size_t>(line.data() - text.data()) + line.size();
        const std::size_t feed = text.find('\n', line_end);
        if (feed == std::string_view::npos) return std::nullopt;
        from = feed + 1;
    }
}

}  // namespace measurement::beamlines
