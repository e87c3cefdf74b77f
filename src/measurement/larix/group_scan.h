// The scan of a group symbol: its stored one-dimensional arrays as columns,
// and the stored energy/mu pair as its absorption signal.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "measurement/larix/sections.h"
#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::larix {

struct GroupSource {
    const Symbol& symbol;
    std::string_view label;                       // display name, "filename" or the symbol name
    std::span<const MeasurementDataset> arrays;   // the datasets the walk of this symbol appended
};

// The scan of one group; `header` is the session header text it repeats.
ReadResult<MeasurementScan> group_scan(const GroupSource& group, std::string_view header);

}  // namespace measurement::larix
