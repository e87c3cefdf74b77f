// Lines of a whole text, found without cutting the whole text into lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "measurement/text/find.h"
#include "measurement/text/split_text.h"

namespace measurement::beamlines {

// The line of `text`, whose lines end in `line_end`, that holds position `at`.
inline std::string_view line_around(std::string_view text, std::size_t at, char line_end = '\n') {
    const std::size_t feed_before = at == 0 ? std::string_view::npos : text.rfind(line_end, at - 1);
    const std::size_t start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
    const std::size_t feed = text.find(line_end, at);
    std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
    if (feed != std::string_view::npos && line_end == '\n' && stop > start && text[stop - 1] == '\r') --stop;
    return text.substr(start, stop - start);
}

// The first line of `text` that contains `needle` and passes `test`. Only the
// lines holding the needle are looked at, each once, so a long table costs
// one substring search.
template <class Test>
std::optional<std::string_view> first_line_with(std::string_view text, std::string_view needle, Test test,
                                                char line_end = '\n') {
    std::size_t from = 0;
    while (true) {
        const std::size_t hit = text::find_text(text, needle, from);
        if (hit == std::string_view::npos) return std::nullopt;
        const std::string_view line = line_around(text, hit, line_end);
        if (test(line)) return line;
        const std::size_t after = static_cast<std::size_t>(line.data() - text.data()) + line.size();
        const std::size_t feed = text.find(line_end, after);
        if (feed == std::string_view::npos) return std::nullopt;
        from = feed + 1;
    }
}

// The same over a text in two pieces: the head's lines come first, and no
// line (nor needle, which holds no line end) runs from one into the other.
template <class Test>
std::optional<std::string_view> first_line_with(text::SplitText text, std::string_view needle, Test test) {
    if (auto line = first_line_with(text.head, needle, test)) return line;
    return first_line_with(text.tail, needle, test, text.tail_end);
}

}  // namespace measurement::beamlines
