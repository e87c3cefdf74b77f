// The numeric part of a column table: where the rows start, the rows
// themselves, comment lines among them and where an end marker stops them,
// found in one pass over the lines of the scan's text.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "measurement/model/read_error.h"
#include "measurement/text/lines.h"
#include "measurement/text/marks.h"
#include "measurement/text/rows.h"
#include "measurement/text/split_text.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

struct TableBody {
    // The header lines (those before the data start) that are not blank: a
    // blank line adds nothing to any header rule, only its line feed to the
    // header text, which is cut from `header_region`.
    LineList header;
    SplitText header_region;   // the header lines, as they stand in the text
    SplitText trailer_region;  // from the end marker's line on; empty when none
    RowTable rows;
    // The comment lines among the rows: (one-based line number, trimmed
    // line), in order of appearance, kept while they are few; the rest are
    // found again in the text when asked for (for_each_body_comment), so that
    // millions of them cost nothing beyond their text.
    std::vector<std::pair<std::size_t, std::string_view>> body_comments;
    std::size_t body_comment_count = 0;
    std::size_t first_comment_line = 0;    // index of the first one's line
    std::size_t first_comment_offset = 0;  // where that line begins
    std::size_t comments_end = 0;          // the offset after the last one
    bool dash_rules = false;               // lines of "-" count as comments
    SplitText text;                        // the scan's text
    // (row position, text after the row's first "#"), only for rows that
    // have one, kept while they are few; the rest are found again in the
    // text when asked for (for_each_row_comment).
    std::vector<std::pair<std::size_t, std::string_view>> row_comments;
    std::size_t row_comment_count = 0;
    std::size_t first_row_comment_row = 0;     // its row position
    std::size_t first_row_comment_offset = 0;  // where its line begins
    std::size_t row_comments_end = 0;          // the offset after the last one
    bool nonfinite = false;  // some value is a NaN or an infinity
    // The whole-text tests over everything that is no numeric row: complete
    // for the whole text once the body is read.
    Marks marks;
};

// Comment lines among the rows kept in TableBody::body_comments; more are
// looked up in the text again.
inline constexpr std::size_t kKeptBodyComments = 4096;

// Calls visit(row position, comment) for every row that has a "#", in order.
template <class Visit>
void for_each_row_comment(const TableBody& body, Visit visit);

// A trimmed line among the rows that is a comment line.
inline bool is_body_comment(std::string_view trimmed, bool dash_rules) {
    if (trimmed.empty()) return false;
    const char lead = trimmed.front();
    if (lead == '!' || lead == '#' || lead == '*' || lead == ';') return true;
    return dash_rules && trimmed.find_first_not_of('-') == std::string_view::npos;
}

// Calls visit(line number, trimmed line) for every comment line among the
// rows, in order.
template <class Visit>
void for_each_body_comment(const TableBody& body, Visit visit);

// Finds the first numeric row, checks the line just above it, and reads every
// row up to an end marker, each row's values straight into their columns.
// With `raw`, every byte of the text is checked into it on the way, and the
// read stops (failing) at the first line found unclean.
ReadResult<TableBody> read_rows(SplitText text, std::string_view format, RawBytes* raw = nullptr);

template <class Visit>
void for_each_body_comment(const TableBody& body, Visit visit) {
    if (body.body_comments.size() == body.body_comment_count) {
        for (const auto& [line_number, text] : body.body_comments) visit(line_number, text);
        return;
    }
    LineCursor cursor(body.text, body.first_comment_offset);
    std::string_view line;
    for (std::size_t i = body.first_comment_line;; ++i) {
        i += cursor.skip_empty_lines();
        if (cursor.position() >= body.comments_end || !cursor.next(line)) break;
        const std::string_view trimmed = util::trim(line);
        if (is_body_comment(trimmed, body.dash_rules)) visit(i + 1, trimmed);
    }
}

template <class Visit>
void for_each_row_comment(const TableBody& body, Visit visit) {
    if (body.row_comments.size() == body.row_comment_count) {
        for (const auto& [row, text] : body.row_comments) visit(row, text);
        return;
    }
    // Between the first and the last row with a comment every line is a
    // row, a comment line or blank: the read accepted them all.
    LineCursor cursor(body.text, body.first_row_comment_offset);
    std::string_view line;
    std::size_t row = body.first_row_comment_row;
    while (true) {
        cursor.skip_empty_lines();
        if (cursor.position() >= body.row_comments_end || !cursor.next(line)) break;
        const std::string_view trimmed = util::trim(line);
        if (trimmed.empty() || is_body_comment(trimmed, body.dash_rules)) continue;
        const std::size_t mark = trimmed.find('#');
        if (mark != std::string_view::npos) visit(row, trimmed.substr(mark + 1));
        ++row;
    }
}

}  // namespace measurement::text
