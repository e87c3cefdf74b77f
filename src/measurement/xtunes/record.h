// One XTUNES record: its metadata lines, parameter sections, embedded
// functions and counted tables.
#pragma once

#include <cstddef>
#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::xtunes {

// Reads the record whose text is `lines` (its lines with their line feeds),
// whose first line is line `first_line` of the file (one-based), and which is
// record `index` (zero-based): appends its scan to `out.scans` and its counted
// tables to `out.datasets`. Fails with "XTUNES record_{n}, line {l}: {what}".
//
// `bookkeeping` is the file's running charge for the records kept beside the
// numbers (each table's path, attributes and fixed overhead): a file of
// millions of one-row tables would otherwise cost far more memory than its
// size, so the charge is capped per file.
ReadResult<void> record(std::string_view lines, std::size_t first_line, std::size_t index, Measurement& out,
                        std::size_t& bookkeeping);

// The cap on that charge: 256 MiB per file.
inline constexpr std::size_t kBookkeepingLimit = std::size_t{1} << 28;

}  // namespace measurement::xtunes
