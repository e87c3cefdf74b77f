// The bridge from measurement input to spectra of the processing core: the
// only part of measurement input that sees the core.
#pragma once

#include <string>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"
#include "xafs/errors.h"
#include "xafs/result.h"
#include "xafs/xasspectrum.h"

namespace measurement {

// Loader of QAS transmission text files: energy, incident and transmitted
// intensity in the first three columns, read straight into a spectrum
// without going through a measurement document.
//
// Reads the whitespace-separated table at `path` ("#" starts a comment) and
// returns an unprocessed spectrum with energy = column 0 and
// mu = ln(column 1 / column 2), sorted by energy. Nothing is validated beyond
// the table itself: zero or negative intensities give a nonfinite mu that the
// processing stages report later.
//   unreadable file, non-numeric field, ragged rows -> ReadFailed, "other error"
//   fewer than three columns                         -> ReadFailed, "invalid data"
xafs::Result<xafs::XASSpectrum, xafs::IOError> load_spectrum_QAS_trans(const std::string& path);

// A new spectrum holding the scan's arrays under `mapping` (null: the single
// detected candidate), reordered by ascending energy when needed; no E0, no
// stage set, nothing further validated.
ReadResult<xafs::XASSpectrum> to_spectrum(const MeasurementScan& scan, const SpectrumMapping* mapping);

}  // namespace measurement
