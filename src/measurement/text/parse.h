// Plain-text measurement files: dialect tests, format names and scans.
#pragma once

#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::text {

ReadResult<Measurement> parse(std::string_view text);

}  // namespace measurement::text
