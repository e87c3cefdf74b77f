/*
 * Reads an SSRL binary file by checking the 800-byte header and taking points and columns from the
 * dimension record at byte 80. It bounds the sample count so that the data offset and length
 * cannot overflow. It then reads the 20-byte column labels and a row-major matrix of 4-byte floats
 * into one scan. The float form, IEEE or VAX, is chosen from the header's first line. The scan
 * carries a note that detector offsets and weights were not applied, and signals are inferred
 * before it becomes an "ssrl_binary" measurement.
 */
#include "measurement/formats/ssrl_binary.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/formats/binary_scan.h"
#include "measurement/signals/signals.h"
#include "measurement/util/unicode.h"
#include "measurement/util/unsigned.h"

namespace measurement::binary {

namespace {

// File layout, in bytes.
constexpr std::size_t kHeaderBytes = 800;
// The dimension record spans bytes 80 to 119, inside the header.
constexpr std::size_t kDimensionOffset = 80;
constexpr std::size_t kDimensionBytes = 40;
constexpr std::size_t kColumnBlockBytes = 8;  // per column: detector offset and weight (not applied)
constexpr std::size_t kLabelBytes = 20;       // per column
constexpr std::size_t kGapBytes = 16;         // between the labels and the samples
constexpr std::size_t kSampleBytes = 4;

// Column counts outside 3 to 4096 make the dimension record invalid.
constexpr std::uint64_t kMinColumns = 3;
constexpr std::uint64_t kMaxColumns = 4096;
// Keeping samples below 2^62 keeps the byte count, 4 * samples, below 2^64.
constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 62;

constexpr std::string_view kNote =
    "Historical SSRL binary: decoded legacy float representation; stored detector offsets and weights "
    "have not been applied.";

struct Dimensions {
    std::uint64_t points;
    std::uint64_t columns;
};

// The unsigned integers among the white-space separated tokens of the
// dimension record must be exactly two: points, then columns.
std::optional<Dimensions> dimensions(std::span<const std::uint8_t> record) {
    const std::string text = util::utf8_lossy(record);  // zero characters stay: they are not white space
    std::vector<std::uint64_t> found;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (util::is_white_space(util::next_scalar(text, next))) {
            pos = next;
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size()) {
            next = pos;
            if (util::is_white_space(util::next_scalar(text, next))) break;
            pos = next;
        }
        // Tokens that do not parse as unsigned integers are passed over; only those that do are
        // counted.
        if (const auto value = util::parse_unsigned(std::string_view(text).substr(start, pos - start))) {
            found.push_back(*value);
        }
    }
    // For example the tokens "500" and "12" give 500 points of 12 columns. A third number, or a
    // count of 2 or 5000 columns, rejects the record.
    if (found.size() != 2 || found[1] < kMinColumns || found[1] > kMaxColumns) return std::nullopt;
    return Dimensions{found[0], found[1]};
}

// The legacy form, chosen when the header's first line mentions "1.1", is VAX
// F_floating: the two 16-bit halves are swapped relative to an IEEE single,
// and the exponent bias and hidden-bit position make the value four times
// too large.
double vax_float(const std::uint8_t* p) {
    // Bytes a b c d are read as the IEEE bytes c d a b.
    const std::uint8_t swapped[4] = {p[2], p[3], p[0], p[1]};
    return le_float(swapped) * 0.25;
}

bool uses_vax_floats(std::string_view header) {
    // Only the text before the first newline is searched; with no newline the whole header is
    // searched.
    return header.substr(0, header.find('\n')).find("1.1") != std::string_view::npos;
}

std::string label(std::span<const std::uint8_t> field) {
    std::string text = util::utf8_lossy(field);
    // Zeros padding the 20-byte field are removed before trimming.
    std::erase(text, '\0');
    return std::string(util::trim(text));
}

}  // namespace

ReadResult<Measurement> read_ssrl_binary(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes) return fail("SSRL binary: truncated header");
    std::string header = header_text(bytes.first(kHeaderBytes));

    const auto dims = dimensions(bytes.subspan(kDimensionOffset, kDimensionBytes));
    if (!dims) return fail("SSRL binary: invalid PTS/COLS record");
    const std::uint64_t points = dims->points, columns = dims->columns;
    // The product is tested by division before it is formed; columns is at least 3, so the
    // division is never by zero.
    if (points > std::numeric_limits<std::uint64_t>::max() / columns || points * columns >= kMaxSamples) {
        return fail("SSRL binary dimensions overflow");
    }
    const std::uint64_t samples = points * columns;
    // For example 12 columns put the samples at 800 + 28 * 12 + 16 = 1152.
    const std::uint64_t data_offset = kHeaderBytes + (kColumnBlockBytes + kLabelBytes) * columns + kGapBytes;
    // This makes sure data_offset plus the sample bytes fits in 64 bits before the truncation test
    // adds them.
    if (kSampleBytes * samples > std::numeric_limits<std::uint64_t>::max() - data_offset) {
        return fail("SSRL binary size overflow");
    }
    if (bytes.size() < data_offset + kSampleBytes * samples) return fail("SSRL binary: truncated samples");

    // These casts are exact because the sample bytes fit inside the file, so both counts fit in
    // size_t.
    const std::size_t width = static_cast<std::size_t>(columns);
    const std::size_t rows = static_cast<std::size_t>(points);
    std::vector<std::string> names;
    names.reserve(width);
    // Labels follow the per-column blocks, so the label of column c starts at 800 + 8 * columns +
    // 20 * c.
    const std::size_t labels_offset = kHeaderBytes + kColumnBlockBytes * width;
    for (std::size_t c = 0; c < width; ++c) {
        names.push_back(label(bytes.subspan(labels_offset + kLabelBytes * c, kLabelBytes)));
    }

    // This is read before the header is moved into the scan.
    const bool vax = uses_vax_floats(header);
    MeasurementScan scan = fixed_width_scan(std::move(header), std::move(names), rows);
    // Samples are row-major: one point's values for every column lie together.
    const std::uint8_t* sample = bytes.data() + data_offset;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < width; ++c, sample += kSampleBytes) {
            scan.columns[c].values[r] = vax ? vax_float(sample) : le_float(sample);
        }
    }

    scan.warnings.emplace_back(kNote);
    signals::infer(scan);
    std::vector<MeasurementScan> scans;
    scans.push_back(std::move(scan));
    return measurement("ssrl_binary", std::move(scans));
}

}  // namespace measurement::binary
