/*
 * Shared helpers for finding columns by case-folded name and for adding an uncorrected ratio
 * candidate.
 */
#include "measurement/beamlines/columns.h"

#include "measurement/signals/signals.h"

namespace measurement::beamlines {

std::string fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        // Only A-Z change; other letters and the bytes of multi-byte UTF-8 characters pass
        // unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::optional<std::size_t> unique(const std::vector<MeasurementColumn>& columns, const NameTest& test) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!test(fold(columns[i].name))) continue;
        // A second match returns none at once, so duplicated names such as I0 and i0 give no
        // column.
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

std::optional<std::size_t> named(const MeasurementScan& scan, std::string_view name) {
    return unique(scan.columns, [name](std::string_view folded) { return folded == name; });
}

void ratio(MeasurementScan& scan, std::size_t energy_column, std::size_t incident, std::size_t detector) {
    // Example: detector If over incident I0 is named "If / I0 (uncorrected)", using the names as
    // stored, not folded.
    std::string name = scan.columns[detector].name + " / " + scan.columns[incident].name + " (uncorrected)";
    signals::add(scan, std::move(name), energy_column, EnergyEv{}, SignalRatio{{detector}, incident});
}

}  // namespace measurement::beamlines
