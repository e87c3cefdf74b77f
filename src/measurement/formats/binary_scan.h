// Pieces shared by the legacy binary readers: the scan of a table whose
// width is fixed by the file layout, and little-endian sample decoding.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "measurement/model/measurement.h"

namespace measurement::binary {

// The one scan of a legacy binary file: id and label "scan_1", one column per
// name (no units) holding `rows` zeros for the reader to fill in place. This
// is the scan text::from_rows makes of a table of that width; filling the
// columns directly keeps the samples in memory once instead of twice.
MeasurementScan fixed_width_scan(std::string header, std::vector<std::string> names, std::size_t rows);

// The IEEE single whose little-endian bytes start at `p`, widened.
inline double le_float(const std::uint8_t* p) {
    const std::uint32_t bits = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                               std::uint32_t{p[3]} << 24;
    return static_cast<double>(std::bit_cast<float>(bits));
}

// Bytes decoded as UTF-8 with replacement, each zero character replaced by a blank.
std::string header_text(std::span<const std::uint8_t> bytes);

}  // namespace measurement::binary
