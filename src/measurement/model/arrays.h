// A scan's energy (eV) and signal arrays under one mapping: the only place
// where source values are checked and converted. Nothing is sorted,
// filtered or interpolated here.
#pragma once

#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement {

struct ScanArrays {
    std::vector<double> energy;  // eV, in row order
    std::vector<double> signal;
};

// `mapping` null: the scan's single detected candidate is used.
ReadResult<ScanArrays> arrays(const MeasurementScan& scan, const SpectrumMapping* mapping);

}  // namespace measurement
