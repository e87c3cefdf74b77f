// The numeric part of a column table: where the rows start, the rows
// themselves, comment lines among them and where an end marker stops them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "measurement/model/read_error.h"
#include "measurement/text/rows.h"

namespace measurement::text {

struct TableBody {
    std::size_t data_start = 0;     // lines before it are the header lines
    std::size_t trailer_start = 0;  // first line of the end marker's trailer; the line count when none
    RowTable rows;
    // (one-based line number, trimmed comment line), in order of appearance.
    std::vector<std::pair<std::size_t, std::string_view>> body_comments;
    // (row position, text after the row's first "#"), only for rows that have one.
    std::vector<std::pair<std::size_t, std::string_view>> row_comments;
};

// Finds the first numeric row, checks the line just above it, and reads every
// row up to an end marker. `text` is the whole scan text and `lines` its lines.
ReadResult<TableBody> read_rows(std::string_view text, std::span<const std::string_view> lines,
                                std::string_view format);

}  // namespace measurement::text
