// Column names and units of a text table, chosen from its header lines.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/model/read_error.h"
#include "measurement/text/lines.h"

namespace measurement::text {

struct Labels {
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> units;  // one per name
    std::vector<std::string> warnings;              // notes for the scan, in order
};

// The first split of `content` ("L " prefixes removed) that names `width`
// columns: at commas, at tabs, at runs of two or more white-space
// characters, at white space. Each piece must be non-empty, not a number and
// hold a letter. None when no split qualifies.
std::optional<std::vector<std::string_view>> split_names(std::string_view content, std::size_t width);

// Names and units for a table `width` columns wide under `header` (the
// header lines), by the first source that applies: complete column
// declarations, the label line, "Data:" lines, enumerated headings, or
// "column_1" ... Fails only for an "ex3" table that is not two columns wide.
ReadResult<Labels> labels(const LineList& header, std::string_view format, std::size_t width);

}  // namespace measurement::text
