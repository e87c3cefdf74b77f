// A scan built from datasets the user names: each selected one-dimensional
// real dataset becomes one column, and the scan gets detected candidates
// like any scan a reader made.
#pragma once

#include <string>
#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement {

// The new scan, not yet added to `document` (the caller appends it). Paths
// are compared byte for byte with the datasets' paths; the first match is used.
ReadResult<MeasurementScan> dataset_scan(const Measurement& document, const std::vector<std::string>& paths);

}  // namespace measurement
