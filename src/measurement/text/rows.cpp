/*
 * Builds a RowTable one row at a time and hands its columns to a scan. add_row takes the usual
 * same-width row inline, while add_other_row takes the first row, which fixes the width and
 * creates the columns, and the row that makes the table ragged. add_numbers parses a line only
 * once a first row has set the width. from_rows moves the columns into the scan without copying
 * them.
 */
#include "measurement/text/rows.h"

#include <utility>

#include "measurement/text/number.h"
#include "measurement/util/large_allocation.h"

namespace measurement::text {

ReadError column_limit_error() { return ReadError("Numeric table exceeds the 65536-column limit"); }

ReadResult<void> RowTable::add_other_row(std::span<const double> row) {
    if (rows_ == 0) {
        if (row.size() > kMaxColumns) return base::unexpected(column_limit_error());
        width_ = row.size();
        columns_.resize(width_);
        // A reserve_rows call made before the first row found no columns to reserve, so it is
        // applied here once the width is known.
        if (reserved_rows_ > 0) reserve_rows(reserved_rows_);
    } else if (row.size() != width_) {
        // A ragged table is refused as a whole; its values are not needed.
        ragged_ = true;
        columns_.clear();
    }
    if (!ragged_) {
        for (std::size_t c = 0; c < width_; ++c) columns_[c].push_back(row[c]);
    }
    // Rows are still counted in a ragged table, though their values are not kept.
    ++rows_;
    return {};
}

bool RowTable::add_numbers(std::string_view line, std::size_t& comment, bool& nonfinite) {
    if (rows_ == 0 || ragged_ || !numbers_into_columns(line, columns_, comment, nonfinite)) return false;
    ++rows_;
    return true;
}

void RowTable::reserve_rows(std::size_t rows) {
    reserved_rows_ = rows;
    for (std::vector<double>& column : columns_) {
        if (column.capacity() >= rows) continue;
        column.reserve(rows);
        // A large column is filled once from start to end, and its first
        // touch costs as much as the parsing around it.
        util::advise_huge_pages(column.data(), column.capacity() * sizeof(double));
    }
}

ReadResult<MeasurementScan> from_rows(std::string id, std::string header, RowTable rows,
                                      std::vector<std::string> names) {
    if (names.empty() || rows.ragged() || (rows.row_count() > 0 && rows.width() != names.size())) {
        return fail("Inconsistent numeric table width");
    }
    MeasurementScan scan;
    // The label is copied before `id` is moved into the scan.
    scan.label = id;
    scan.id = std::move(id);
    scan.header = std::move(header);
    const std::size_t width = names.size();
    std::vector<std::vector<double>> columns = rows.take_columns();
    scan.columns.resize(width);
    for (std::size_t c = 0; c < width; ++c) {
        MeasurementColumn& column = scan.columns[c];
        column.name = std::move(names[c]);
        // A table with no rows has no columns to take, so its named columns stay empty.
        if (c < columns.size()) column.values = std::move(columns[c]);
    }
    return scan;
}

}  // namespace measurement::text
