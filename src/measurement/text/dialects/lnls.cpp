/*
 * Reads a tab-headed table whose every row starts with a date cell and a time cell. The first line
 * is the heading; its fields after the first two become the column names. Each later non-blank
 * line is split into words. The first two words are kept as text in `dates`, and the rest must be
 * numbers, exactly one per name. The rows then become a single scan "scan_1" whose first column is
 * renamed "energy" in eV, with the date/time text stored per row in metadata.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "measurement/text/dialects/dialects.h"
#include "measurement/text/lines.h"
#include "measurement/text/number.h"
#include "measurement/text/rows.h"
#include "measurement/text/words.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

constexpr std::string_view kNote =
    "Original LNLS date/time cells are retained in row_date_time metadata, one entry per row. Detector column "
    "meanings require explicit selection.";
// The "Data" and "Hora" cells lead every heading and every row.
constexpr std::size_t kDateTimeCells = 2;

std::string_view strip_quotes(std::string_view field) {
    while (!field.empty() && field.front() == '"') field.remove_prefix(1);
    while (!field.empty() && field.back() == '"') field.remove_suffix(1);
    return field;
}

// The heading fields after the date and time cells, quotes stripped. Their
// count is checked against the column cap before any name is made.
ReadResult<std::vector<std::string>> column_names(std::string_view heading) {
    // Example: "Data\tHora\tE\tI0" has 3 tabs, so 4 fields and 2 names. An empty heading gives 1
    // field and no names.
    const auto fields = static_cast<std::size_t>(std::count(heading.begin(), heading.end(), '\t')) + 1;
    const std::size_t count = fields > kDateTimeCells ? fields - kDateTimeCells : 0;
    // The cap is checked before names are allocated, so a heading with a huge number of tabs fails
    // early.
    if (count > kMaxColumns) return base::unexpected(column_limit_error());
    std::vector<std::string> names;
    names.reserve(count);
    std::size_t start = 0;
    for (std::size_t field = 0; field < fields; ++field) {
        const std::size_t tab = heading.find('\t', start);
        const std::size_t end = tab == std::string_view::npos ? heading.size() : tab;
        if (field >= kDateTimeCells) names.emplace_back(strip_quotes(heading.substr(start, end - start)));
        start = end + 1;
    }
    return names;
}

std::string line_message(std::size_t number, std::string_view what) {
    return "LNLS line " + std::to_string(number) + ": " + std::string(what);
}

}  // namespace

ReadResult<Measurement> lnls(std::string_view text) {
    LineCursor cursor(text);
    std::string_view heading;
    cursor.next(heading);  // none in an empty text
    auto names = column_names(heading);
    if (!names) return base::unexpected(std::move(names.error()));
    const std::size_t width = names->size();

    RowTable rows;
    std::vector<double> row;
    row.reserve(width);
    std::string dates;
    std::string_view line;
    for (std::size_t i = 1; true; ++i) {
        i += cursor.skip_empty_lines();
        const std::size_t offset = cursor.position();
        if (!cursor.next(line)) break;
        if (util::trim(line).empty()) continue;
        // Each value takes two characters at least: an upper bound of the rows left.
        if (rows.row_count() == 0 && width > 0) rows.reserve_rows((text.size() - offset) / (2 * width) + 1);
        const std::size_t number = i + 1;
        Words words(line);
        std::string_view word;
        std::string_view date;
        std::string_view time;
        std::size_t count = 0;
        bool numeric = true;
        row.clear();
        while (words.next(word)) {
            // An overlong row is rejected as soon as its extra word appears, without reading the
            // rest of the line.
            if (++count > width + kDateTimeCells) return fail(line_message(number, "invalid row width"));
            if (count == 1) {
                date = word;
            } else if (count == 2) {
                time = word;
            } else if (numeric) {
                const auto value = parse_number(word);
                if (value) row.push_back(*value);
                numeric = value.has_value();
            }
        }
        if (count != width + kDateTimeCells) return fail(line_message(number, "invalid row width"));
        if (!numeric) return fail(line_message(number, "invalid number"));
        // Rows are joined by newlines with no trailing one, giving one "date time" entry per row
        // in row order.
        if (rows.row_count() > 0) dates.push_back('\n');
        dates.append(date).push_back(' ');
        dates.append(time);
        if (auto added = rows.add_row(row); !added) return base::unexpected(std::move(added.error()));
    }

    // The heading line, quotes included, is kept as the scan's header.
    auto made = from_rows("scan_1", std::string(heading), std::move(rows), std::move(*names));
    if (!made) return base::unexpected(std::move(made.error()));
    MeasurementScan scan = std::move(*made);
    scan.metadata["row_date_time"] = std::move(dates);
    // The first column is renamed and given eV units whatever its heading says.
    scan.columns.front().name = "energy";
    scan.columns.front().units = "eV";
    scan.warnings.emplace_back(kNote);

    std::vector<MeasurementScan> scans;
    scans.push_back(std::move(scan));
    return measurement("lnls", std::move(scans));
}

}  // namespace measurement::text
