// Turning a selection into a mapping for one scan: column references become
// indices, and a missing energy conversion comes from the scan.
#include <string>

#include "measurement/selection/selection.h"
#include "measurement/util/quoted.h"

namespace measurement {

namespace {

// Only A to Z are changed; other bytes, including multi-byte characters, pass through unchanged.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

ReadResult<std::size_t> column_index(const MeasurementScan& scan, const ColumnSelector& selector) {
    // An index is accepted only if it lies below the column count. For example, index 5 in a
    // three-column scan fails.
    if (const auto* index = std::get_if<std::size_t>(&selector)) {
        if (*index < scan.columns.size()) return *index;
        return fail("Scan '" + scan.id + "': column " + std::to_string(*index) + " is out of range");
    }
    const std::string& name = std::get<std::string>(selector);
    std::size_t found = scan.columns.size();
    // Every column is visited, so a repeated name is caught rather than resolved to its first
    // match. Example: columns ["E", "I0", "I0"] with the name "I0" set `found` to 1 and then fail
    // at i = 2.
    for (std::size_t i = 0; i < scan.columns.size(); ++i) {
        if (scan.columns[i].name != name) continue;
        if (found != scan.columns.size()) {
            return fail("Scan '" + scan.id + "': column name " + util::quoted(name) +
                        " is ambiguous; use a zero-based index");
        }
        found = i;
    }
    if (found == scan.columns.size()) {
        return fail("Scan '" + scan.id + "': no column named " + util::quoted(name) + "; inspect scan.columns");
    }
    return found;
}

// Candidates are considered only if they read energy from this same column. Every such candidate
// must carry an equal conversion, and the first one's conversion is returned.
ReadResult<EnergyConversion> selected_energy(const MeasurementScan& scan, std::size_t index) {
    const SignalCandidate* first = nullptr;
    for (const SignalCandidate& candidate : scan.signals) {
        if (candidate.mapping.energy_column != index) continue;
        if (first == nullptr) {
            first = &candidate;
        } else if (!(candidate.mapping.energy == first->mapping.energy)) {
            // Float fields compare as floats: a NaN offset never agrees.
            return fail("Conflicting axis calibrations; specify the energy conversion explicitly");
        }
    }
    if (first != nullptr) return first->mapping.energy;
    // The bounds check is needed because this function is public and may get any index; an index
    // out of range falls through to the failure. Units are matched after ASCII lowering, so "KeV"
    // gives keV.
    if (index < scan.columns.size() && scan.columns[index].units) {
        const std::string units = ascii_lower(*scan.columns[index].units);
        if (units == "ev") return EnergyConversion{EnergyEv{}};
        if (units == "kev") return EnergyConversion{EnergyKev{}};
    }
    return fail("Scan '" + scan.id + "': column " + std::to_string(index) +
                " has no supported energy calibration; specify energy_unit or an explicit energy conversion");
}

ReadResult<SpectrumMapping> resolve(const SpectrumSelection& selection, const MeasurementScan& scan) {
    SpectrumMapping mapping;
    // The energy column is resolved first, so an error in it is reported in preference to any
    // signal-column error.
    auto energy_column = column_index(scan, selection.energy_column);
    if (!energy_column) return base::unexpected(std::move(energy_column).error());
    mapping.energy_column = *energy_column;

    // An explicit conversion is used as given and is not checked against the scan's candidates or
    // units.
    if (selection.energy) {
        mapping.energy = *selection.energy;
    } else {
        auto energy = selected_energy(scan, mapping.energy_column);
        if (!energy) return base::unexpected(std::move(energy).error());
        mapping.energy = *energy;
    }

    std::optional<ReadError> error;
    // Once a lookup has failed, later calls skip their lookup and return 0, so `error` keeps the
    // first failure in evaluation order and the placeholder indices are never returned.
    auto index_of = [&](const ColumnSelector& selector) -> std::size_t {
        if (error) return 0;
        auto index = column_index(scan, selector);
        if (!index) {
            error = std::move(index).error();
            return 0;
        }
        return *index;
    };
    if (const auto* direct = std::get_if<DirectSelection>(&selection.signal)) {
        mapping.signal = SignalDirect{index_of(direct->column)};
    } else if (const auto* transmission = std::get_if<TransmissionSelection>(&selection.signal)) {
        const std::size_t incident = index_of(transmission->incident);
        const std::size_t transmitted = index_of(transmission->transmitted);
        mapping.signal = SignalTransmission{incident, transmitted};
    } else {
        const auto& ratio = std::get<RatioSelection>(selection.signal);
        SignalRatio signal;
        signal.detectors.reserve(ratio.detectors.size());
        // Detector indices keep the selection's order, and the incident column is resolved after
        // all of them.
        for (const ColumnSelector& detector : ratio.detectors) signal.detectors.push_back(index_of(detector));
        signal.incident = index_of(ratio.incident);
        mapping.signal = std::move(signal);
    }
    // A failure in any signal column discards the whole mapping.
    if (error) return base::unexpected(std::move(*error));
    return mapping;
}

}  // namespace measurement
