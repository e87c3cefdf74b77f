// Metadata of a text scan: comments kept from among the rows and the
// "key: value" pairs of its header lines.
#pragma once

#include <span>
#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"
#include "measurement/text/metadata_budget.h"
#include "measurement/text/table_rows.h"

namespace measurement::text {

// Inserts "body_comments" (when any), "row_comments" (when any row has a
// non-empty one) and one lower-cased key per header line holding ":".
// Fails with "<format>: header and comment metadata exceed the 256 MiB
// limit" before the metadata outgrows `budget`.
ReadResult<void> add_table_metadata(TextMap& metadata, const TableBody& body, const LineList& header,
                                    std::string_view format, MetadataBudget budget = MetadataBudget());

}  // namespace measurement::text
