// The bridge from a measurement scan to a spectrum of the processing core:
// the only part of measurement input that sees the core.
#pragma once

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"
#include "xafs/xasspectrum.h"

namespace measurement {

// A new spectrum holding the scan's arrays under `mapping` (null: the single
// detected candidate), reordered by ascending energy when needed; no E0, no
// stage set, nothing further validated.
ReadResult<xafs::XASSpectrum> to_spectrum(const MeasurementScan& scan, const SpectrumMapping* mapping);

}  // namespace measurement
