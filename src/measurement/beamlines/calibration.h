// Angle-axis calibrations that take the place of signal inference: the
// Photon Factory "9809" layout (header crystal spacing, numeric detector
// modes) and the Lytle motor-step layout (a calibration record on line 2).
#pragma once

#include <cstdint>
#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"
#include "measurement/text/split_text.h"

namespace measurement::beamlines {

// Renames the angle, time and detector columns, stores the modes and adds
// Bragg candidates; `text` is the whole text the scan was read from.
ReadResult<void> calibrate_9809(MeasurementScan& scan, text::SplitText text);

// Renames the first five columns and adds the "transmission" candidate.
ReadResult<void> calibrate_lytle(MeasurementScan& scan, text::SplitText text);

// A detector mode as an integer code: truncated toward zero, saturated at
// the 32-bit limits, NaN as 0.
std::int32_t mode_code(double mode);

}  // namespace measurement::beamlines
