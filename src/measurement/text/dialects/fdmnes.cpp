/*
 * Reads a calculated spectrum whose energy axis is relative to an edge energy given in its header.
 * The text first goes through the generic table reader. The edge is then found in the resulting
 * scan's header, and the first column named "energy", ignoring ASCII case, becomes the axis. The
 * inferred candidates are replaced by one direct candidate per "<xanes>" column, each shifting
 * energies by the edge. The table reader's unit notes are dropped in favour of a note describing
 * this conversion.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/number_format.h"
#include "measurement/signals/signals.h"
#include "measurement/text/dialects/dialects.h"
#include "measurement/text/lines.h"
#include "measurement/text/number.h"
#include "measurement/text/table.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

constexpr std::string_view kEdgeMessage = "FDMNES: missing finite positive E_edge in the original header";
constexpr std::string_view kRelativeUnits = "eV relative to E_edge";
constexpr std::string_view kNote =
    "FDMNES is a calculated reference: conversion adds the declared E_edge (eV) to the original relative axis, "
    "following Larch read_fdmnes. Stored amplitudes and convolution are retained; no additional Shift or "
    "broadening is applied.";
// The table reader's unit notes, which the declared edge makes moot.
constexpr std::string_view kDroppedNotes[] = {"Energy units are not declared", "Select axis units"};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Different lengths never match. Only ASCII letters are folded, so no multi-byte case mapping
    // is attempted.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The position of the piece "E_edge" among the comma-separated names after
// the first "="; none when no piece is.
std::optional<std::size_t> edge_position(std::string_view names) {
    // Example: " E_edge, Gamma_hole" gives 0 and " Gamma, E_edge" gives 1. Each piece is trimmed
    // before the exact, case-sensitive comparison.
    std::size_t start = 0;
    for (std::size_t piece = 0;; ++piece) {
        const std::size_t comma = names.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? names.size() : comma;
        if (util::trim(names.substr(start, end - start)) == "E_edge") return piece;
        if (comma == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

// "20000.0 1.25 15.0 = E_edge, Gamma_hole, Gamma_max": the value written
// at the position of the name "E_edge", from the first header line that
// gives one. It must be finite and positive.
ReadResult<double> edge_energy(std::string_view header) {
    std::vector<double> values;
    const TextLines cut = cut_lines(header);
    for (const std::string_view line : cut.lines) {
        const std::string_view content = header_content(line);
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) continue;
        const auto position = edge_position(content.substr(equals + 1));
        if (!position) continue;
        // A line with fewer numbers before "=" than the name's position is skipped, and the next
        // line is tried.
        if (!numbers(content.substr(0, equals), values) || values.size() <= *position) continue;
        const double edge = values[*position];
        // The first line that names E_edge with enough numbers decides the result. If its value is
        // not finite or not positive, the search stops and fails without looking at later lines;
        // `!(edge > 0.0)` also rejects NaN.
        if (!std::isfinite(edge) || !(edge > 0.0)) break;
        return edge;
    }
    return fail(std::string(kEdgeMessage));
}

bool dropped_note(const std::string& note) {
    for (const std::string_view start : kDroppedNotes) {
        if (note.starts_with(start)) return true;
    }
    return false;
}

}  // namespace

ReadResult<Measurement> fdmnes(std::string_view text) {
    // The edge is read from the header that this table read produces, so the table must succeed
    // first.
    auto read = table(text, "fdmnes", 0);
    if (!read) return base::unexpected(std::move(read.error()));
    MeasurementScan scan = std::move(*read);

    const auto edge = edge_energy(scan.header);
    if (!edge) return base::unexpected(edge.error());
    std::optional<std::size_t> energy;
    // The loop stops at the first match, so a later "Energy" column is ignored.
    for (std::size_t i = 0; i < scan.columns.size() && !energy; ++i) {
        if (equals_ignoring_ascii_case(scan.columns[i].name, "energy")) energy = i;
    }
    if (!energy) return fail("FDMNES: missing Energy column");

    // The candidates from the table reader are removed, because they would treat the relative axis
    // as absolute.
    scan.signals.clear();
    scan.columns[*energy].units = kRelativeUnits;
    scan.metadata["fdmnes.e_edge_ev"] = base::format_float(*edge);
    scan.metadata["data_kind"] = "calculated reference";
    // With no "<xanes>" column the scan has no candidates, and a mapping must then be selected.
    for (std::size_t i = 0; i < scan.columns.size(); ++i) {
        if (!equals_ignoring_ascii_case(scan.columns[i].name, "<xanes>")) continue;
        signals::add(scan, scan.columns[i].name, *energy, EnergyOffsetEv{*edge}, SignalDirect{i});
    }
    // The notes are erased before the new one is appended, and the new note does not start with
    // either dropped prefix.
    std::erase_if(scan.warnings, dropped_note);
    scan.warnings.emplace_back(kNote);

    std::vector<MeasurementScan> scans;
    scans.push_back(std::move(scan));
    return measurement("fdmnes", std::move(scans));
}

}  // namespace measurement::text
