// The scan and datasets a record's tables become.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/xtunes/counted_table.h"

namespace measurement::xtunes {

// One parameter: section, key, value, as written.
using Parameter = std::array<std::string_view, 3>;

// The dataset "/{record_id}/{tag}" of a counted table; `source_path` (the tag
// line's fields after the count) is kept for embedded functions only.
MeasurementDataset table_dataset(const std::string& record_id, std::string_view tag, const CountedTable& table,
                                 std::optional<std::string_view> source_path);

struct RecordContents {
    std::string id;
    std::string_view text;  // the record's lines, line feeds included
    std::optional<std::string_view> source_path;
    std::optional<std::string_view> record_path;
    std::vector<Parameter> parameters;
    const CountedTable* absorption = nullptr;
};

// The record's scan: columns from its absorption table, label, header,
// metadata, notes and the stored-absorption candidate.
MeasurementScan record_scan(const RecordContents& record);

// [[section,key,value],…] as compact JSON; "[]" when empty.
std::string ordered_parameters(const std::vector<Parameter>& parameters);

}  // namespace measurement::xtunes
