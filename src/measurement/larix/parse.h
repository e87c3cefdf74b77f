// Larix session text: header, configuration, history and symbols.
#pragma once

#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::larix {

ReadResult<Measurement> parse(std::string_view text);

}  // namespace measurement::larix
