// Lines of a text and the header-line forms the text readers share.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace measurement::text {

// The text cut at line feeds, a carriage return before a line feed removed;
// a final line feed starts no extra line and an empty text has no lines.
// The scan heading lines (those beginning "#S ") are noted on the way, since
// every reader of a text wants them and the line starts are in hand then.
struct TextLines {
    std::vector<std::string_view> lines;
    std::vector<std::size_t> headings;  // positions of the scan heading lines
};
TextLines cut_lines(std::string_view text);

// A line beginning "#S " (nothing before the mark).
inline bool is_scan_heading(std::string_view line) { return line.starts_with("#S "); }

// The first character after leading white space is "!", "#", "*" or ";".
bool is_comment_line(std::string_view line);

// The line trimmed, every leading "#", "!" and ";" removed, trimmed again.
std::string_view header_content(std::string_view line);

// The lines joined with line feeds.
std::string join_lines(std::span<const std::string_view> lines);

}  // namespace measurement::text
