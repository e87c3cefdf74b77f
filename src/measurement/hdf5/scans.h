// Scans the container reader assembles where the layout makes pairing safe:
// same-length vectors of one group, and the channels below an instrument group.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "measurement/model/measurement.h"

namespace measurement::hdf5 {

struct Channel {
    std::string name;
    std::optional<std::string> units;
    std::vector<double> values;
};

// One group's vectors of at least two values, by length.
using LengthGroups = std::map<std::size_t, std::vector<Channel>>;

// The value of the exact key "units", if present.
std::optional<std::string> units_of(const TextMap& attributes);

// Appends a scan for each length of at least two vectors, lengths ascending.
void append_length_group_scans(std::vector<MeasurementScan>& scans, const std::string& group_path,
                               LengthGroups& groups, const TextMap& group_attributes);

// Appends the scans of instrument channels found among the dataset records.
void append_instrument_scans(std::vector<MeasurementScan>& scans, const std::vector<MeasurementDataset>& datasets);

}  // namespace measurement::hdf5
