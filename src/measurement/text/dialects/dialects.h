// Plain-text layouts too far from a column table for the generic reader:
// each routine reads the whole text into a document of one scan "scan_1".
#pragma once

#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::text {

// LNLS tables: quoted tab-separated headings after "Data" and "Hora", a date
// and a time cell at the start of every row.
ReadResult<Measurement> lnls(std::string_view text);

// Ritsumeikan CSV: the "#Energy,Ch0(SC)" heading with an empty spacer column.
ReadResult<Measurement> ritsumeikan(std::string_view text);

// SRS namelist files: a header closed by "&END", records of six or more
// values that wrap onto continuation lines.
ReadResult<Measurement> srs(std::string_view text);

// FDMNES calculated spectra: a column table whose energies are relative to
// the edge energy declared in the header.
ReadResult<Measurement> fdmnes(std::string_view text);

}  // namespace measurement::text
