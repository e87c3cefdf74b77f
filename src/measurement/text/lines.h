// Lines of a text and the header-line forms the text readers share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/text/raw_bytes.h"
#include "measurement/text/split_text.h"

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

// The lines of a text one after another, each found when it is asked for,
// so that reading a text line by line holds no list of its lines. A split
// text is read through its head, then its tail (cut at its `tail_end`);
// positions count through both.
class LineCursor {
public:
    explicit LineCursor(std::string_view text, std::size_t from = 0) : LineCursor(SplitText(text), from) {}
    explicit LineCursor(SplitText text, std::size_t from = 0);
    // With every byte of the lines returned checked into `raw` (a text read
    // before it was decoded and normalised).
    LineCursor(SplitText text, std::size_t from, RawBytes* raw) : LineCursor(text, from) { raw_ = raw; }

    // The next line (a carriage return before its line feed removed); false
    // after the last one.
    bool next(std::string_view& line);
    // Passes over the empty lines (bare line feeds) that come next and
    // returns their count: a run of them costs no more than reading it.
    std::size_t skip_empty_lines();
    // Where the line returned next begins.
    std::size_t position() const { return base_ + pos_; }

private:
    // Moves on from the head to the tail; false when there is none to read.
    bool next_piece();

    std::string_view text_;  // the piece being read
    std::string_view rest_;  // the tail, while the head is read
    char end_ = '\n';        // what ends text_'s lines
    char rest_end_ = '\n';   // what ends rest_'s lines
    std::size_t base_ = 0;   // where text_ begins
    std::size_t pos_ = 0;    // within text_
    RawBytes* raw_ = nullptr;
};

// Lines of one text kept as (offset, length) pairs, half the size of views,
// so that a long header costs eight bytes a line. The text must be shorter
// than 4 GiB (the input budget is 256 MiB).
class LineList {
public:
    explicit LineList(SplitText text = {}) : text_(text) {}

    void push_back(std::string_view line) {
        entries_.push_back({static_cast<std::uint32_t>(text_.offset_of(line.data())),
                            static_cast<std::uint32_t>(line.size())});
    }
    void resize(std::size_t count) { entries_.resize(count); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view operator[](std::size_t i) const { return text_.view(entries_[i].offset, entries_[i].length); }

    class Iterator {
    public:
        Iterator(const LineList& list, std::size_t at) : list_(&list), at_(at) {}
        std::string_view operator*() const { return (*list_)[at_]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        const LineList* list_;
        std::size_t at_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, entries_.size()}; }

private:
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
    };
    SplitText text_;
    std::vector<Entry> entries_;
};

// The lines of `region` joined with line feeds, appended to `out` (a split
// region's tail cut at its `tail_end`).
void append_joined(std::string& out, std::string_view region);
void append_joined(std::string& out, SplitText region);

// A line beginning "#S " (nothing before the mark).
inline bool is_scan_heading(std::string_view line) { return line.starts_with("#S "); }

// The first character after leading white space is "!", "#", "*" or ";".
bool is_comment_line(std::string_view line);

// The line trimmed, every leading "#", "!" and ";" removed, trimmed again.
std::string_view header_content(std::string_view line);

// The lines joined with line feeds.
std::string join_lines(std::span<const std::string_view> lines);

}  // namespace measurement::text
