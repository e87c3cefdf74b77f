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

namespace measurement::text {

struct TableBody {
    // The header lines (those before the data start) that are not blank: a
    // blank line adds nothing to any header rule, only its line feed to the
    // header text, which is cut from `header_region`.
    LineList header;
    std::string_view header_region;   // the header lines, as they stand in the text
    std::string_view trailer_region;  // from the end marker's line on; empty when none
    RowTable rows;
    // (one-based line number, trimmed comment line), in order of appearance.
    std::vector<std::pair<std::size_t, std::string_view>> body_comments;
    // (row position, text after the row's first "#"), only for rows that have one.
    std::vector<std::pair<std::size_t, std::string_view>> row_comments;
    bool nonfinite = false;  // some value is a NaN or an infinity
    // The whole-text tests over everything that is no numeric row: complete
    // for the whole text once the body is read.
    Marks marks;
};

// Finds the first numeric row, checks the line just above it, and reads every
// row up to an end marker, each row's values straight into their columns.
ReadResult<TableBody> read_rows(std::string_view text, std::string_view format);

}  // namespace measurement::text
