// Walking a text line by line without storing the lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace measurement::xtunes {

// Lines end at "\n"; a final "\n" does not start another (empty) line.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : rest_(text) {}

    bool done() const { return rest_.empty(); }
    // The text from the current line on.
    std::string_view rest() const { return rest_; }

    std::string_view next() {
        const std::size_t end = rest_.find('\n');
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return line;
    }

private:
    std::string_view rest_;
};

// Number of lines of `text` as LineCursor walks them.
std::size_t count_lines(std::string_view text);

// Empty after trimming Unicode white space.
bool is_blank(std::string_view line);

}  // namespace measurement::xtunes
