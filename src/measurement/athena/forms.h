// The two forms of an Athena project, each giving one scan per group.
#pragma once

#include <string_view>
#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::athena {

// A dump of script statements; the whole text, leading white space included.
ReadResult<std::vector<MeasurementScan>> read_text_form(std::string_view text);

// One JSON object whose "_____order" names the groups.
ReadResult<std::vector<MeasurementScan>> read_json_form(std::string_view text);

// The candidate both forms give a group stored as absorption against energy.
void add_stored_absorption(MeasurementScan& scan);

}  // namespace measurement::athena
