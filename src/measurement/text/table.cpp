// The generic table reader as a list of steps: rows, header text, labels,
// the scan, its metadata, candidates, the profile step and the closing notes.
#include "measurement/text/table.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "measurement/beamlines/profile.h"
#include "measurement/text/labels.h"
#include "measurement/text/lines.h"
#include "measurement/text/table_metadata.h"
#include "measurement/text/table_rows.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

constexpr std::string_view kNoCandidateNote =
    "Select axis units and detector arithmetic explicitly before creating a spectrum.";
constexpr std::string_view kNonfiniteNote =
    "Nonfinite source values are retained; conversion rejects affected selected rows.";

// Header lines, then (after a line feed) the trailer from the end marker on.
std::string header_text(const TableBody& body) {
    std::string text;
    append_joined(text, body.header_region);
    if (!body.trailer_region.empty()) {
        text.push_back('\n');
        append_joined(text, body.trailer_region);
    }
    return text;
}

// The rest of the first "#S " line, trimmed; "scan_N" without one.
std::string scan_name(const Marks& marks, std::size_t scan_number) {
    if (marks.first_heading) {
        const std::string_view name = util::trim(marks.first_heading->substr(3));
        if (!name.empty()) return std::string(name);
    }
    return "scan_" + std::to_string(scan_number + 1);
}

}  // namespace

ReadResult<MeasurementScan> table(SplitText text, std::string_view format, std::size_t scan_number,
                                  Marks* seen, RawBytes* raw) {
    auto body = read_rows(text, format, raw);
    if (!body) return base::unexpected(std::move(body.error()));
    const LineList& header = body->header;

    auto labelled = labels(header, format, body->rows.width());
    if (!labelled) return base::unexpected(std::move(labelled.error()));

    // Metadata is computed before the rows move into the scan.
    TextMap metadata;
    if (auto added = add_table_metadata(metadata, *body, header, format); !added) {
        return base::unexpected(std::move(added.error()));
    }

    auto made = from_rows(scan_name(body->marks, scan_number), header_text(*body), std::move(body->rows),
                          std::move(labelled->names));
    if (!made) return base::unexpected(std::move(made.error()));
    MeasurementScan scan = std::move(*made);
    for (std::size_t i = 0; i < scan.columns.size(); ++i) scan.columns[i].units = std::move(labelled->units[i]);
    for (std::string& warning : labelled->warnings) scan.warnings.push_back(std::move(warning));
    scan.metadata = std::move(metadata);

    // Candidates (inferred, or calibrated for the angle-scan formats) and the
    // beamline profiles.
    if (auto profiled = beamlines::profile(scan, text, format, body->marks.sample_channel); !profiled) {
        return base::unexpected(std::move(profiled.error()));
    }

    if (scan.signals.empty()) scan.warnings.emplace_back(kNoCandidateNote);
    // The profile step renames and adds candidates; the values stay as read.
    if (body->nonfinite) scan.warnings.emplace_back(kNonfiniteNote);
    if (seen != nullptr) *seen = body->marks;
    return scan;
}

}  // namespace measurement::text
