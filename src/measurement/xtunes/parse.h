// XTUNES records and projects.
#pragma once

#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::xtunes {

ReadResult<Measurement> parse(std::string_view text);

// After leading white space the text starts with "DataFileName=" or "#XTSP FilePath=".
bool recognizes(std::string_view text);

}  // namespace measurement::xtunes
