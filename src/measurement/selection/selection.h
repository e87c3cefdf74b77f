// The spectrum selection: a small JSON text naming the energy column, an
// optional energy conversion and the signal arithmetic, for a scan whose
// single detected mapping is not wanted. Reading keeps the position of every
// fault; resolving turns column references into indices for one scan.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement {

// A zero-based column index or a column name (compared exactly).
using ColumnSelector = std::variant<std::size_t, std::string>;

struct DirectSelection {
    ColumnSelector column;
};
struct TransmissionSelection {
    ColumnSelector incident;
    ColumnSelector transmitted;
};
struct RatioSelection {
    std::vector<ColumnSelector> detectors;
    ColumnSelector incident;
};
// Variant order and JSON tags: "direct", "transmission", "ratio".
using SignalSelection = std::variant<DirectSelection, TransmissionSelection, RatioSelection>;

struct SpectrumSelection {
    ColumnSelector energy_column;
    std::optional<EnergyConversion> energy;  // absent: taken from the scan
    SignalSelection signal;
};

// Reads one selection; a failure carries the reader's message, ending
// " at line L column C".
ReadResult<SpectrumSelection> read_selection(std::string_view json);

// The index of the column `selector` names in `scan`.
ReadResult<std::size_t> column_index(const MeasurementScan& scan, const ColumnSelector& selector);

// The energy conversion of column `index` when the selection gives none:
// from the detected candidates on that column, else from its units.
ReadResult<EnergyConversion> selected_energy(const MeasurementScan& scan, std::size_t index);

// The mapping `selection` stands for in `scan`.
ReadResult<SpectrumMapping> resolve(const SpectrumSelection& selection, const MeasurementScan& scan);

}  // namespace measurement
