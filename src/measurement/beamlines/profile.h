// The profile step of the generic table reader: beamline and dialect
// knowledge applied to a scan once its columns exist.
#pragma once

#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"
#include "measurement/text/split_text.h"

namespace measurement::beamlines {

// Candidates (the "9809" and "lytle" calibrations, signal inference for
// every other format), then `configure`. `text` is the whole text the scan
// was read from, `format` its format name; `sample_channel` tells whether
// that text holds "Sample I1 = col" (the table reader has seen every line
// that can).
ReadResult<void> profile(MeasurementScan& scan, text::SplitText text, std::string_view format,
                         bool sample_channel);

// The format-keyed profile, the header-keyed profiles and the rule that
// withdraws every candidate when channel metadata conflicts.
ReadResult<void> configure(MeasurementScan& scan, std::string_view format, bool sample_channel);

}  // namespace measurement::beamlines
