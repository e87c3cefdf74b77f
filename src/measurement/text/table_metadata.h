// Metadata of a text scan: comments kept from among the rows and the
// "key: value" pairs of its header lines.
#pragma once

#include <span>
#include <string_view>

#include "measurement/model/measurement.h"
#include "measurement/text/table_rows.h"

namespace measurement::text {

// Inserts "body_comments" (when any), "row_comments" (when any row has a
// non-empty one) and one lower-cased key per header line holding ":".
void add_table_metadata(TextMap& metadata, const TableBody& body, const LineList& header);

}  // namespace measurement::text
