#include <span>
#include <string>
#include <vector>

#include "measurement/text/dialects/dialects.h"
#include "measurement/text/lines.h"
#include "measurement/text/number.h"
#include "measurement/text/rows.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

constexpr std::string_view kNote =
    "Historical SRS axis may be energy or a millidegree encoder; choose units/calibration explicitly. Wrapped "
    "detector records are joined without applying offsets.";
// A record starts with a line of at least this many values; shorter lines
// (but never five values) continue the record before them.
constexpr std::size_t kRecordStart = 6;
constexpr std::size_t kNotAContinuation = 5;
constexpr std::string_view kLeadingNames[kRecordStart] = {"axis", "time", "i0", "it", "if", "im"};

std::string line_message(std::size_t number, std::string_view what) {
    return "SRS line " + std::to_string(number) + ": " + std::string(what);
}

// "axis" ... "im", then "detector_1", "detector_2", ... up to `width`.
std::vector<std::string> record_names(std::size_t width) {
    std::vector<std::string> names;
    names.reserve(width);
    for (std::size_t i = 0; i < width; ++i) {
        names.push_back(i < kRecordStart ? std::string(kLeadingNames[i])
                                         : "detector_" + std::to_string(i - kRecordStart + 1));
    }
    return names;
}

bool ends_data(std::string_view line) { return line.starts_with("END") || line.starts_with("DATA ABORTED"); }

}  // namespace

ReadResult<Measurement> srs(std::string_view text) {
    const TextLines cut = cut_lines(text);
    const std::vector<std::string_view>& lines = cut.lines;
    std::size_t end_mark = 0;
    while (end_mark < lines.size() && util::trim(lines[end_mark]) != "&END") ++end_mark;
    if (end_mark == lines.size()) return fail("SRS: missing &END header terminator");

    // A record is complete when the next one starts or the data ends; until
    // then it grows by its continuation lines, never past the column cap.
    RowTable rows;
    std::vector<double> record;
    std::vector<double> values;
    bool in_record = false;
    for (std::size_t i = end_mark + 1; i < lines.size(); ++i) {
        const std::string_view line = util::trim(lines[i]);
        if (line.empty() || line.front() == 'C') continue;
        if (ends_data(line)) break;
        const std::size_t number = i + 1;
        if (!numbers(line, values)) return fail(line_message(number, "invalid numeric row"));
        if (values.size() >= kRecordStart) {
            if (in_record) {
                if (auto added = rows.add_row(record); !added) return base::unexpected(std::move(added.error()));
            }
            if (values.size() > kMaxColumns) return base::unexpected(column_limit_error());
            record.assign(values.begin(), values.end());
            in_record = true;
            continue;
        }
        if (values.size() == kNotAContinuation || !in_record) {
            return fail(line_message(number, "expected six-column record or detector continuation"));
        }
        if (record.size() + values.size() > kMaxColumns) return base::unexpected(column_limit_error());
        record.insert(record.end(), values.begin(), values.end());
    }
    if (in_record) {
        if (auto added = rows.add_row(record); !added) return base::unexpected(std::move(added.error()));
    }

    std::vector<std::string> names = record_names(rows.row_count() > 0 ? rows.width() : 0);
    auto made = from_rows("scan_1", join_lines(std::span(lines).first(end_mark + 1)), std::move(rows),
                          std::move(names));
    if (!made) return base::unexpected(std::move(made.error()));
    MeasurementScan scan = std::move(*made);
    scan.warnings.emplace_back(kNote);

    std::vector<MeasurementScan> scans;
    scans.push_back(std::move(scan));
    return measurement("srs", std::move(scans));
}

}  // namespace measurement::text
