#include "measurement/text/rows.h"

#include <utility>

namespace measurement::text {

ReadError column_limit_error() { return ReadError("Numeric table exceeds the 65536-column limit"); }

ReadResult<void> RowTable::add_row(std::span<const double> row) {
    if (rows_ == 0) {
        if (row.size() > kMaxColumns) return base::unexpected(column_limit_error());
        width_ = row.size();
    } else if (row.size() != width_) {
        // A ragged table is refused as a whole; its values are not needed.
        ragged_ = true;
    }
    if (!ragged_) values_.insert(values_.end(), row.begin(), row.end());
    ++rows_;
    return {};
}

ReadResult<MeasurementScan> from_rows(std::string id, std::string header, RowTable rows,
                                      std::vector<std::string> names) {
    if (names.empty() || rows.ragged() || (rows.row_count() > 0 && rows.width() != names.size())) {
        return fail("Inconsistent numeric table width");
    }
    MeasurementScan scan;
    scan.label = id;
    scan.id = std::move(id);
    scan.header = std::move(header);
    const std::size_t width = names.size();
    const std::size_t count = rows.row_count();
    scan.columns.resize(width);
    const std::vector<double>& flat = rows.values();
    for (std::size_t c = 0; c < width; ++c) {
        MeasurementColumn& column = scan.columns[c];
        column.name = std::move(names[c]);
        column.values.resize(count);
        for (std::size_t r = 0; r < count; ++r) column.values[r] = flat[r * width + c];
    }
    return scan;
}

}  // namespace measurement::text
