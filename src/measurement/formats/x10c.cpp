#include "measurement/formats/x10c.h"

#include <algorithm>
#include <string>
#include <vector>

#include "measurement/signals/signals.h"
#include "measurement/text/number.h"
#include "measurement/text/rows.h"
#include "measurement/util/unicode.h"

namespace measurement::binary {

namespace {

// With at least this many columns the layout is the known one: energy first,
// incident intensity fourth, transmitted sixth (zero-based positions below).
constexpr std::size_t kNamedWidth = 6;
constexpr std::size_t kEnergy = 0;
constexpr std::size_t kIncident = 3;
constexpr std::size_t kTransmitted = 5;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of an exponent "[eE][+-]d" or "[eE][+-]dd" directly followed by "-"
// at `pos` (the minus excluded), or 0. Two digits are tried before one.
std::size_t run_together_exponent(std::string_view line, std::size_t pos) {
    if (line[pos] != 'e' && line[pos] != 'E') return 0;
    if (pos + 1 >= line.size() || (line[pos + 1] != '+' && line[pos + 1] != '-')) return 0;
    for (const std::size_t digits : {std::size_t{2}, std::size_t{1}}) {
        const std::size_t minus = pos + 2 + digits;
        if (minus >= line.size()) continue;
        bool all_digits = true;
        for (std::size_t i = pos + 2; i < minus; ++i) all_digits = all_digits && is_digit(line[i]);
        if (all_digits && line[minus] == '-') return 2 + digits;
    }
    return 0;
}

}  // namespace

void separate_run_together(std::string_view line, std::string& out) {
    out.clear();
    std::size_t copied = 0;
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
        const std::size_t length = run_together_exponent(line, pos);
        if (length == 0) continue;
        out.append(line.substr(copied, pos + length - copied));
        out.push_back(' ');
        copied = pos + length;  // the minus goes out with what follows it
        pos += length;          // scanning resumes after the minus
    }
    out.append(line.substr(copied));
}

ReadResult<Measurement> read_x10c(std::span<const std::uint8_t> bytes) {
    std::string text = util::utf8_lossy(bytes);
    std::erase(text, '\0');
    // Recognition found the marker in the bytes, and decoding keeps every
    // ASCII byte but zeros, so this fails only if that invariant breaks.
    const std::size_t marker = text.find(kX10cDataStart);
    if (marker == std::string::npos) return fail("X10C: invalid fixed-width numeric record");
    const std::string_view body = std::string_view(text).substr(marker + kX10cDataStart.size());

    text::RowTable rows;
    std::string line_text;
    std::vector<double> row;
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('\n', start), body.size());
        const std::string_view line = body.substr(start, end - start);
        start = end + 1;
        if (util::trim(line).empty()) continue;
        separate_run_together(line, line_text);
        if (!text::numbers(line_text, row)) return fail("X10C: invalid fixed-width numeric record");
        if (auto added = rows.add_row(row); !added) return base::unexpected(std::move(added).error());
    }

    // The width is checked against the column cap before any name is made.
    std::vector<std::string> names;
    names.reserve(rows.width());
    for (std::size_t c = 0; c < rows.width(); ++c) names.push_back("column_" + std::to_string(c + 1));
    const std::size_t width = names.size();
    std::string header = text.substr(0, marker);
    auto scan = text::from_rows("scan_1", std::move(header), std::move(rows), std::move(names));
    if (!scan) return base::unexpected(std::move(scan).error());
    if (width >= kNamedWidth) {
        scan->columns[kEnergy].name = "energy";
        signals::add(*scan, "transmission", kEnergy, EnergyEv{}, SignalTransmission{kIncident, kTransmitted});
    }
    std::vector<MeasurementScan> scans;
    scans.push_back(std::move(*scan));
    return measurement("x10c", std::move(scans));
}

}  // namespace measurement::binary
