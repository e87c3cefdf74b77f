// Profiles keyed by the header text, whatever the format name: NSLS XDAC
// files (several transmission samples, multi-element channels) and the APS
// CMC files (raw and corrected columns side by side).
#pragma once

#include "measurement/model/measurement.h"

namespace measurement::beamlines {

// Applies the XDAC rule when the header's first line begins "XDAC", and adds
// the CMC note when the header names the "bmexafs" user.
void header_rules(MeasurementScan& scan);

}  // namespace measurement::beamlines
