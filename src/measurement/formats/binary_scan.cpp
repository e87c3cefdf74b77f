/*
 * Builds the single fixed-width scan and the header string that the legacy binary readers share.
 */
#include "measurement/formats/binary_scan.h"

#include <algorithm>
#include <utility>

#include "measurement/util/unicode.h"

namespace measurement::binary {

MeasurementScan fixed_width_scan(std::string header, std::vector<std::string> names, std::size_t rows) {
    MeasurementScan scan;
    scan.id = "scan_1";
    scan.label = "scan_1";
    scan.header = std::move(header);
    scan.columns.resize(names.size());
    for (std::size_t c = 0; c < names.size(); ++c) {
        scan.columns[c].name = std::move(names[c]);
        // Each column is sized in advance, so readers assign values[r] directly.
        scan.columns[c].values.resize(rows);
    }
    return scan;
}

std::string header_text(std::span<const std::uint8_t> bytes) {
    std::string text = util::utf8_lossy(bytes);
    // Any NUL character left by the lossy decoding becomes a blank, so the header holds no
    // embedded zeros.
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

}  // namespace measurement::binary
