// Athena projects in their text and JSON forms.
#pragma once

#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::athena {

ReadResult<Measurement> parse(std::string_view text);

}  // namespace measurement::athena
