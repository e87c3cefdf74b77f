/*
 * Reads an SRS text into one scan. Lines up to the trimmed "&END" line become the scan header.
 * Numeric records follow until a line starting "END" or "DATA ABORTED", or the end of the text. A
 * line of six or more values opens a record, and a later shorter line (never five values) appends
 * its values to it, so wrapped detector values join one row. Each finished record goes into a
 * RowTable, which from_rows turns into "scan_1" with names from record_names and the kNote
 * warning, wrapped by measurement under "srs".
 */
#include <algorithm>
#include <string>
#include <vector>

#include "measurement/text/dialects/dialects.h"
#include "measurement/text/lines.h"
#include "measurement/text/number.h"
#include "measurement/text/rows.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

// Warning attached to the one scan this reader returns; no offsets or units are applied to the
// joined values.
constexpr std::string_view kNote =
    "Historical SRS axis may be energy or a millidegree encoder; choose units/calibration explicitly. Wrapped "
    "detector records are joined without applying offsets.";
// A record starts with a line of at least this many values; shorter lines
// (but never five values) continue the record before them.
constexpr std::size_t kRecordStart = 6;
// A five-value line never extends a record: it fails the read, even right after a record line.
constexpr std::size_t kNotAContinuation = 5;
// Names of the first kRecordStart values of every record; record_names numbers the values after
// them.
constexpr std::string_view kLeadingNames[kRecordStart] = {"axis", "time", "i0", "it", "if", "im"};

std::string line_message(std::size_t number, std::string_view what) {
    return "SRS line " + std::to_string(number) + ": " + std::string(what);
}

// "axis" ... "im", then "detector_1", "detector_2", ... up to `width`.
std::vector<std::string> record_names(std::size_t width) {
    std::vector<std::string> names;
    names.reserve(width);
    for (std::size_t i = 0; i < width; ++i) {
        // For width 8: axis, time, i0, it, if, im, detector_1, detector_2; a width under six takes
        // only the leading names.
        names.push_back(i < kRecordStart ? std::string(kLeadingNames[i])
                                         : "detector_" + std::to_string(i - kRecordStart + 1));
    }
    return names;
}

// Tested on the trimmed line as a prefix, so any line beginning "END" stops the data.
bool ends_data(std::string_view line) { return line.starts_with("END") || line.starts_with("DATA ABORTED"); }

}  // namespace

ReadResult<Measurement> srs(std::string_view text) {
    LineCursor cursor(text);
    std::string_view raw;
    // i is the zero-based index of the line read next: it starts at the leading empty lines and
    // grows by one per line plus the empty lines skipped after it.
    std::size_t i = cursor.skip_empty_lines();
    bool ended = false;
    for (; cursor.next(raw); i += 1 + cursor.skip_empty_lines()) {
        if (util::trim(raw) == "&END") {
            ended = true;
            break;
        }
    }
    // Without the terminator nothing is read as data.
    if (!ended) return fail("SRS: missing &END header terminator");
    std::string header;
    // The cursor stands just past the "&END" line, so the header includes that line.
    append_joined(header, text.substr(0, std::min(cursor.position(), text.size())));

    // A record is complete when the next one starts or the data ends; until
    // then it grows by its continuation lines, never past the column cap.
    RowTable rows;
    std::vector<double> record;
    std::vector<double> values;
    bool in_record = false;
    // ++i moves past the line just handled; number = i + 1 is then the one-based line number used
    // in messages.
    for (++i; true; ++i) {
        i += cursor.skip_empty_lines();
        const std::size_t offset = cursor.position();
        if (!cursor.next(raw)) break;
        const std::string_view line = util::trim(raw);
        // Blank lines and lines starting with 'C' after trimming are skipped but still counted in
        // i.
        if (line.empty() || line.front() == 'C') continue;
        if (ends_data(line)) break;
        const std::size_t number = i + 1;
        if (!numbers(line, values)) return fail(line_message(number, "invalid numeric row"));
        // A new record line closes the record before it, so rows are added only once they can no
        // longer grow.
        if (values.size() >= kRecordStart) {
            if (in_record) {
                if (auto added = rows.add_row(record); !added) return base::unexpected(std::move(added.error()));
            }
            if (values.size() > kMaxColumns) return base::unexpected(column_limit_error());
            // Each value takes two characters at least: an upper bound of the records left.
            if (!in_record) rows.reserve_rows((text.size() - offset) / (2 * values.size()) + 1);
            record.assign(values.begin(), values.end());
            in_record = true;
            continue;
        }
        if (values.size() == kNotAContinuation || !in_record) {
            return fail(line_message(number, "expected six-column record or detector continuation"));
        }
        // Continuations may not push a record past kMaxColumns.
        if (record.size() + values.size() > kMaxColumns) return base::unexpected(column_limit_error());
        record.insert(record.end(), values.begin(), values.end());
    }
    // The last record has no following record line to close it, so it is added here.
    if (in_record) {
        if (auto added = rows.add_row(record); !added) return base::unexpected(std::move(added.error()));
    }

    // With no rows the names list is empty rather than sized by an unset width.
    std::vector<std::string> names = record_names(rows.row_count() > 0 ? rows.width() : 0);
    auto made = from_rows("scan_1", std::move(header), std::move(rows), std::move(names));
    if (!made) return base::unexpected(std::move(made.error()));
    MeasurementScan scan = std::move(*made);
    scan.warnings.emplace_back(kNote);

    std::vector<MeasurementScan> scans;
    scans.push_back(std::move(scan));
    return measurement("srs", std::move(scans));
}

}  // namespace measurement::text
