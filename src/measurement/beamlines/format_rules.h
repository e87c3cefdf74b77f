// Profiles keyed by format name: beamlines whose column names alone do not
// tell the energy axis, the detector roles or their units.
#pragma once

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::beamlines {

// Diamond B18: the note on retained rows and detector elements.
void b18(MeasurementScan& scan);

// ESRF BM23: energy in keV unless declared otherwise. Returns false when the
// energy unit is one the rule does not know; the header-keyed profiles are
// then skipped as well.
bool bm23(MeasurementScan& scan);

// APS 12-BM: names and units from the numbered heading line, then inference
// again over the renamed columns.
ReadResult<void> aps_12bm(MeasurementScan& scan);

// SSRL EXAFS Data Collector: candidates move to the achieved energy.
void ssrl_ascii(MeasurementScan& scan);

// SSRL MicroEXAFS: one uncorrected ratio per SCA channel.
void ssrl_micro(MeasurementScan& scan);

// CLS Data Acquisition: event-1 headings as names, HXMA candidates.
ReadResult<void> cls_acquisition(MeasurementScan& scan);

}  // namespace measurement::beamlines
