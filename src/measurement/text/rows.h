// Numeric rows stored flat, and the scan built from them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::text {

// Widest table any reader accepts; checked where a first row's width becomes
// known, before any per-column name or storage is made.
inline constexpr std::size_t kMaxColumns = 65536;

// "Numeric table exceeds the 65536-column limit"
ReadError column_limit_error();

// Rows appended one after another into one flat buffer. A row whose width
// differs from the first marks the table ragged (from_rows then fails).
class RowTable {
public:
    // Fails (column_limit_error) when the first row is wider than kMaxColumns.
    ReadResult<void> add_row(std::span<const double> row);

    // Room for `values` values, so that appending rows does not regrow.
    void reserve(std::size_t values) { values_.reserve(values); }

    std::size_t width() const { return width_; }
    std::size_t row_count() const { return rows_; }
    bool ragged() const { return ragged_; }
    const std::vector<double>& values() const { return values_; }
    double at(std::size_t row, std::size_t column) const { return values_[row * width_ + column]; }

private:
    std::vector<double> values_;
    std::size_t width_ = 0;
    std::size_t rows_ = 0;
    bool ragged_ = false;
};

// A scan with id and label `id`, one column per name (no units) holding that
// position of every row. Fails with "Inconsistent numeric table width" when
// `names` is empty or any row's width differs from the number of names.
ReadResult<MeasurementScan> from_rows(std::string id, std::string header, RowTable rows,
                                      std::vector<std::string> names);

}  // namespace measurement::text
