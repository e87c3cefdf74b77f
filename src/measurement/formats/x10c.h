// X10C files: text opening with "EXAFS", a header up to "DATA START", then
// fixed-width numeric rows whose fields may run together.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::binary {

inline constexpr std::string_view kX10cSignature = "EXAFS";
inline constexpr std::string_view kX10cDataStart = "DATA START";

// Reads bytes already recognised as X10C.
ReadResult<Measurement> read_x10c(std::span<const std::uint8_t> bytes);

// `line` with a blank put between an exponent of one or two digits and a
// minus sign that directly follows it ("1.5E-03-2.0" becomes "1.5E-03 -2.0"),
// written to `out` (its capacity is reused).
void separate_run_together(std::string_view line, std::string& out);

}  // namespace measurement::binary
