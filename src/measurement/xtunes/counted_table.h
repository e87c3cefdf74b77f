// A counted table: the tag line's row count, a heading line, then that many
// numeric rows of the headings' width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "measurement/xtunes/failure.h"
#include "measurement/xtunes/lines.h"

namespace measurement::xtunes {

struct CountedTable {
    std::vector<std::string> headings;
    std::size_t rows = 0;
    std::vector<double> values;  // row after row
    std::size_t heading_line = 0;
};

// Reads the table announced by the tag line numbered `tag_line`, whose count
// field is `count`. `lines` stands after the tag line and `remaining` is the
// number of record lines left there; on success `lines` stands after the
// last row.
base::Result<CountedTable, RecordFailure> read_counted_table(std::string_view count, std::size_t tag_line,
                                                            LineCursor& lines, std::size_t remaining);

}  // namespace measurement::xtunes
