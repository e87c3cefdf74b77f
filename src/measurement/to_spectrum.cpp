#include "measurement/to_spectrum.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "measurement/model/arrays.h"

namespace measurement {

// --- QAS transmission loader, with its own whitespace table reader ---------------

namespace {

// A rectangular numeric table, row-major.
struct NumericTable {
    std::size_t width = 0;
    std::size_t rows = 0;
    std::vector<double> values;

    double at(std::size_t row, std::size_t column) const { return values[row * width + column]; }
};

std::optional<std::string> read_file(const std::string& path) {
    // A path with an embedded NUL would silently name a different file.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    if (std::ferror(file.get())) return std::nullopt;  // e.g. a directory
    return text;
}

// One field as a float64: decimal or exponent form with an optional sign,
// or inf/infinity/nan in any case. Values beyond the float range are not
// numbers here.
std::optional<double> parse_field(std::string_view field) {
    if (field.size() > 1 && field[0] == '+' && field[1] != '-' && field[1] != '+')
        field.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc{} || end != field.data() + field.size()) return std::nullopt;
    return value;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Appends the fields of one line (comment cut, split at runs of blanks and
// tabs) to `out`; returns the number of fields, or nothing when a field is
// not a number.
std::optional<std::size_t> parse_line(std::string_view line, std::vector<double>& out) {
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) break;
        std::size_t j = i;
        while (j < line.size() && !is_blank(line[j])) ++j;
        const std::optional<double> value = parse_field(line.substr(i, j - i));
        if (!value) return std::nullopt;
        out.push_back(*value);
        ++count;
        i = j;
    }
    return count;
}

// The whitespace table reader: lines without fields are skipped, the first
// data line fixes the width, and every later data line must match it.
std::optional<NumericTable> read_table(const std::string& path) {
    const std::optional<std::string> text = read_file(path);
    if (!text) return std::nullopt;
    NumericTable table;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CRLF line ends

        const std::optional<std::size_t> fields = parse_line(line, table.values);
        if (!fields) return std::nullopt;
        if (*fields == 0) continue;
        if (table.rows == 0) table.width = *fields;
        if (*fields != table.width) return std::nullopt;
        ++table.rows;
    }
    return table;
}

}  // namespace

xafs::Result<xafs::XASSpectrum, xafs::IOError> load_spectrum_QAS_trans(const std::string& path) {
    const std::optional<NumericTable> table = read_table(path);
    if (!table) return xafs::unexpected(xafs::IOError::read_failed(path, xafs::IoErrorKind::Other));
    if (table->width < 3) return xafs::unexpected(xafs::IOError::read_failed(path, xafs::IoErrorKind::InvalidData));

    const auto n = static_cast<Eigen::Index>(table->rows);
    xafs::Vector energy(n), mu(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto row = static_cast<std::size_t>(i);
        energy[i] = table->at(row, 0);
        mu[i] = std::log(table->at(row, 1) / table->at(row, 2));
    }
    xafs::XASSpectrum spectrum;
    spectrum.set_spectrum(std::move(energy), std::move(mu));
    return spectrum;
}

// --- a scan of a measurement document as a new spectrum ---------------------

ReadResult<xafs::XASSpectrum> to_spectrum(const MeasurementScan& scan, const SpectrumMapping* mapping) {
    auto converted = arrays(scan, mapping);
    if (!converted) return base::unexpected(std::move(converted).error());
    xafs::XASSpectrum spectrum;
    spectrum.set_spectrum(converted->energy, converted->signal);
    return spectrum;
}

}  // namespace measurement
