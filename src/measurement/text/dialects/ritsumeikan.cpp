/*
 * Reads a comma-separated table that starts at a fixed "#Energy,Ch0(SC)" heading marker. The
 * heading runs from that marker to its line end; its first empty field marks the spacer column.
 * Every later non-blank line must have exactly as many fields as the heading and an empty spacer
 * cell. The spacer becomes NaN and every other cell must parse as a number. The scan then takes
 * its energy from the "Real eV" column and gets three direct candidates at fixed column positions,
 * whether or not those columns exist.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "measurement/signals/signals.h"
#include "measurement/text/dialects/dialects.h"
#include "measurement/text/find.h"
#include "measurement/text/lines.h"
#include "measurement/text/number.h"
#include "measurement/text/rows.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

constexpr std::string_view kMarker = "#Energy,Ch0(SC)";
constexpr std::string_view kEnergyName = "Real eV";
constexpr std::string_view kSpacerName = "empty_spacer";
constexpr std::string_view kNote =
    "The intentional empty CSV spacer is retained as NaN. Real eV and stored channel/monitor ratios are available; "
    "select the experiment's active channel.";

// The yields of the acquisition program's fixed layout, zero-based; a file
// with fewer columns gets candidates that a selection rejects as out of range.
struct Yield {
    std::string_view name;
    std::size_t column;
};
constexpr Yield kYields[] = {{"SC yield", 13}, {"MCP yield", 14}, {"SDD yield", 15}};

std::size_t comma_fields(std::string_view line) {
    // Example: "a,,b" has two commas and so three fields; an empty line counts as one field.
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

std::string row_message(std::size_t row, std::string_view what) {
    return "Ritsumeikan row " + std::to_string(row) + ": " + std::string(what);
}

// The comma field at `index` of a line known to have more fields than that.
std::string_view field_at(std::string_view line, std::size_t index) {
    std::size_t start = 0;
    // Each step jumps past the next comma. Example: "1,,2" at index 1 starts at 2 and gives the
    // empty field.
    for (std::size_t field = 0; field < index; ++field) start = line.find(',', start) + 1;
    return line.substr(start, line.find(',', start) - start);
}

// One data line into `row`: the width and the empty spacer checked first,
// then every other comma field parsed; the spacer becomes NaN.
ReadResult<void> read_row(std::string_view line, std::size_t row_number, std::size_t width, std::size_t spacer,
                          std::vector<double>& row) {
    // The width is checked first because `field_at` relies on the line having enough fields.
    if (comma_fields(line) != width || !field_at(line, spacer).empty()) {
        return fail(row_message(row_number, "invalid spacer or width"));
    }
    row.clear();
    std::size_t start = 0;
    for (std::size_t field = 0; field < width; ++field) {
        const std::size_t comma = line.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
        const std::string_view cell = line.substr(start, end - start);
        start = end + 1;
        if (field == spacer) {
            row.push_back(std::numeric_limits<double>::quiet_NaN());
            continue;
        }
        const auto value = parse_number(cell);
        if (!value) return fail(row_message(row_number, "invalid numeric cell"));
        row.push_back(*value);
    }
    return {};
}

}  // namespace

ReadResult<Measurement> ritsumeikan(std::string_view text) {
    const std::size_t marker = find_text(text, kMarker);
    if (marker == std::string_view::npos) return fail("Ritsumeikan: no table");
    // The heading must end with a newline; a marker on the text's last line without one counts as
    // no table.
    const std::size_t feed = text.find('\n', marker + kMarker.size());
    if (feed == std::string_view::npos) return fail("Ritsumeikan: no table");
    std::size_t line_end = feed;
    // Removes the carriage return from CRLF text. Since the marker has a nonzero length, `feed` is
    // never 0 here.
    if (text[line_end - 1] == '\r') --line_end;

    // The heading without its "#": "Energy,Ch0(SC)" and the rest of the line.
    const std::string_view heading = text.substr(marker + 1, line_end - marker - 1);
    const std::size_t width = comma_fields(heading);
    if (width > kMaxColumns) return base::unexpected(column_limit_error());
    std::vector<std::string> names;
    names.reserve(width);
    std::size_t start = 0;
    for (std::size_t field = 0; field < width; ++field) {
        const std::size_t comma = heading.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? heading.size() : comma;
        names.emplace_back(heading.substr(start, end - start));
        start = end + 1;
    }
    // Only the first empty name is the spacer; cells under any later empty name must still parse
    // as numbers.
    const auto spacer_at = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.empty(); });
    if (spacer_at == names.end()) return fail("Ritsumeikan: missing spacer");
    const auto spacer = static_cast<std::size_t>(spacer_at - names.begin());

    const std::string_view data = text.substr(feed + 1);
    LineCursor cursor(data);
    RowTable rows;
    // Each value takes two characters at least: an upper bound of the rows.
    rows.reserve_rows(data.size() / (2 * width) + 1);
    std::vector<double> row;
    row.reserve(width);
    std::string_view line;
    // `i` starts at 0 for the first line after the heading, so errors give one-based row numbers
    // within the data, counting blank lines too.
    for (std::size_t i = 0; true; ++i) {
        i += cursor.skip_empty_lines();
        if (!cursor.next(line)) break;
        if (util::trim(line).empty()) continue;
        if (auto read = read_row(line, i + 1, width, spacer, row); !read) return base::unexpected(read.error());
        if (auto added = rows.add_row(row); !added) return base::unexpected(std::move(added.error()));
    }

    // The header is everything before the heading's line end, including the heading but not its
    // line break.
    auto made = from_rows("scan_1", std::string(text.substr(0, line_end)), std::move(rows), std::move(names));
    if (!made) return base::unexpected(std::move(made.error()));
    MeasurementScan scan = std::move(*made);
    // The spacer is renamed only after the scan is built, because until then its name is the empty
    // heading field.
    scan.columns[spacer].name = kSpacerName;

    const auto energy = std::find_if(scan.columns.begin(), scan.columns.end(),
                                     [](const MeasurementColumn& c) { return c.name == kEnergyName; });
    // The name must match "Real eV" exactly, including case and spacing.
    if (energy == scan.columns.end()) return fail("Ritsumeikan: missing Real eV column");
    energy->units = "eV";
    const auto energy_column = static_cast<std::size_t>(energy - scan.columns.begin());
    for (const Yield& yield : kYields) {
        signals::add(scan, std::string(yield.name), energy_column, EnergyEv{}, SignalDirect{yield.column});
    }
    scan.warnings.emplace_back(kNote);

    std::vector<MeasurementScan> scans;
    scans.push_back(std::move(scan));
    return measurement("ritsumeikan", std::move(scans));
}

}  // namespace measurement::text
