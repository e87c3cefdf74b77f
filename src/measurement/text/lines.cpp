/*
 * Splits text into lines. cut_lines builds the whole list at once, and LineCursor finds each line
 * on demand over a SplitText, reading the head and then the tail so positions keep counting across
 * both. The append_joined overloads rebuild a region's lines joined with line feeds for scan
 * headers. The header-line helpers recognise comment marks and strip them.
 */
#include "measurement/text/lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "measurement/util/unicode.h"

namespace measurement::text {

TextLines cut_lines(std::string_view text) {
    TextLines cut;
    std::vector<std::string_view>& lines = cut.lines;
    // Numeric tables run at a few dozen characters per line.
    lines.reserve(text.size() / 32 + 1);
    std::size_t start = 0;
    while (start < text.size()) {
        const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::size_t end =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
        std::size_t stop = end;
        // A carriage return is dropped only before a line feed; a last line without a line feed
        // keeps it.
        if (found && stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back(text.substr(start, stop - start));
        // The index recorded is the line's position in lines.
        if (is_scan_heading(lines.back())) cut.headings.push_back(lines.size() - 1);
        start = end + 1;
    }
    return cut;
}

LineCursor::LineCursor(SplitText text, std::size_t from) {
    // A start inside the head begins there with the tail pending. Otherwise the cursor starts in
    // the tail, with base_ set to the head size so position() still counts from the head's start.
    if (from < text.head.size()) {
        text_ = text.head;
        rest_ = text.tail;
        rest_end_ = text.tail_end;
        pos_ = from;
    } else {
        text_ = text.tail;
        end_ = text.tail_end;
        base_ = text.head.size();
        pos_ = from - text.head.size();
    }
}

bool LineCursor::next_piece() {
    if (rest_.empty()) return false;
    // base_ grows by the head's size, so positions continue through the tail.
    base_ += text_.size();
    text_ = rest_;
    end_ = rest_end_;
    rest_ = {};
    pos_ = 0;
    return true;
}

bool LineCursor::next(std::string_view& line) {
    // Once the current piece is used up, reading moves into the tail, or ends when there is none.
    if (pos_ >= text_.size() && !next_piece()) return false;
    // With raw_ set, the line end is found through find_line_end_checked, which also gets the raw
    // bytes; otherwise memchr looks for end_.
    const void* found = raw_ != nullptr
                            ? find_line_end_checked(text_.data() + pos_, text_.data() + text_.size(), *raw_, end_)
                            : std::memchr(text_.data() + pos_, end_, text_.size() - pos_);
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : text_.size();
    std::size_t stop = end;
    // Carriage returns are stripped only when lines end at line feeds.
    if (found && end_ == '\n' && stop > pos_ && text_[stop - 1] == '\r') --stop;
    line = text_.substr(pos_, stop - pos_);
    // A line without a terminator takes the rest of the piece, so the next call moves to the tail
    // or returns false.
    pos_ = found ? end + 1 : text_.size();
    return true;
}

std::size_t LineCursor::skip_empty_lines() {
    // The head ends in a line feed, so a run of empty lines may go on into
    // the tail.
    std::size_t skipped = 0;
    while (pos_ < text_.size() || next_piece()) {
        const std::size_t from = pos_;
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        // end_ repeated in all eight bytes ('\n' gives 0x0A0A0A0A0A0A0A0A), so eight empty lines
        // are passed per comparison.
        const std::uint64_t ends = kOnes * static_cast<unsigned char>(end_);
        while (text_.size() - pos_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text_.data() + pos_, 8);
            if (word != ends) break;
            pos_ += 8;
        }
        while (pos_ < text_.size() && text_[pos_] == end_) ++pos_;
        skipped += pos_ - from;
        // Stopping on another byte ends the run; only an exhausted piece lets the run continue
        // into the tail.
        if (pos_ < text_.size()) break;
    }
    return skipped;
}

void append_joined(std::string& out, std::string_view region) {
    if (region.empty()) return;
    // With no carriage return anywhere, the region itself is the joined text, minus one final line
    // feed.
    if (std::memchr(region.data(), '\r', region.size()) == nullptr) {
        // Joining lines that end in bare line feeds gives the text back.
        out.append(region.substr(0, region.size() - (region.back() == '\n' ? 1 : 0)));
        return;
    }
    // With carriage returns, the cursor drops each one before a line feed, and the lines are
    // rejoined.
    LineCursor cursor(region);
    std::string_view line;
    bool first = true;
    while (cursor.next(line)) {
        if (!first) out.push_back('\n');
        out.append(line);
        first = false;
    }
}

namespace {

// Lines that end in lone carriage returns (a text that holds no line feed):
// each becomes a line feed, as normalising would make it, and the last is
// dropped, as joining drops the last line feed.
void append_joined_returns(std::string& out, std::string_view region) {
    if (region.empty()) return;
    const std::size_t from = out.size();
    out.append(region.substr(0, region.size() - (region.back() == '\r' ? 1 : 0)));
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\r', '\n');
}

}  // namespace

void append_joined(std::string& out, SplitText region) {
    // The head is whole lines: its last one ends where the tail's first begins.
    append_joined(out, region.head);
    // Adds the line feed between the head's last line and the tail's first, which the head-only
    // join dropped.
    if (!region.head.empty() && !region.tail.empty()) out.push_back('\n');
    // A tail whose lines end in carriage returns is converted byte by byte instead of cut by the
    // cursor.
    if (region.tail_end == '\r') {
        append_joined_returns(out, region.tail);
    } else {
        append_joined(out, region.tail);
    }
}

bool is_comment_line(std::string_view line) {
    const std::string_view rest = util::trim_start(line);
    if (rest.empty()) return false;
    const char c = rest.front();
    // Leading white space is ignored; a line with nothing else is no comment.
    return c == '!' || c == '#' || c == '*' || c == ';';
}

std::string_view header_content(std::string_view line) {
    std::string_view content = util::trim(line);
    std::size_t marks = 0;
    // Only one unbroken run of marks is removed: "##! x" gives "x", but "# ! x" gives "! x".
    while (marks < content.size() && (content[marks] == '#' || content[marks] == '!' || content[marks] == ';')) {
        ++marks;
    }
    return util::trim(content.substr(marks));
}

std::string join_lines(std::span<const std::string_view> lines) {
    // Exact size: every line plus one line feed between each pair.
    std::size_t size = lines.empty() ? 0 : lines.size() - 1;
    for (const std::string_view line : lines) size += line.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

}  // namespace measurement::text
