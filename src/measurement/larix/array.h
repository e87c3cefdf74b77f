// Stored arrays of a Larix session: the legacy "Array" object with JSON
// lists and the binary "b64ndarray" object with Base64 bytes, both read
// into a float64 dataset that also keeps the exact stored bytes.
#pragma once

#include <string_view>

#include "measurement/larix/json.h"
#include "measurement/larix/limits.h"
#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::larix::array {

struct Decoded {
    MeasurementDataset dataset;
    bool rounded = false;  // some 64-bit integer has no exact float64 value
};

// Reads the array object `object` found at `path`. Its decoded size is
// charged against the session's budget before any payload is touched.
ReadResult<Decoded> decode(const json::Value& object, std::string_view path, SessionCounters& counters);

}  // namespace measurement::larix::array
