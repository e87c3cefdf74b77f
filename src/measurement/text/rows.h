// Numeric rows stored flat, and the scan built from them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::text {

// Widest table any reader accepts; checked where a first row's width becomes
// known, before any per-column name or storage is made.
inline constexpr std::size_t kMaxColumns = 65536;

// "Numeric table exceeds the 65536-column limit"
ReadError column_limit_error();

// Rows appended one after another, each value straight into the storage of
// its column, so that the scan takes the columns over without a copy. A row
// whose width differs from the first marks the table ragged (from_rows then
// fails).
class RowTable {
public:
    // Fails (column_limit_error) when the first row is wider than kMaxColumns.
    ReadResult<void> add_row(std::span<const double> row) {
        if (rows_ == 0 || ragged_ || row.size() != width_) return add_other_row(row);
        for (std::size_t c = 0; c < width_; ++c) columns_[c].push_back(row[c]);
        ++rows_;
        return {};
    }

    // Appends the row in `line` when it is a plain row of width() numbers,
    // each value parsed straight into its column (numbers_into_columns, with
    // `comment` and `nonfinite` as there); false leaves the table as it was,
    // and always before the first row or once the table is ragged.
    bool add_numbers(std::string_view line, std::size_t& comment, bool& nonfinite);

    // Room for `rows` rows in every column, so that appending does not
    // regrow; takes effect once the first row has set the width. Memory is
    // only reserved, not touched: an upper bound costs nothing.
    void reserve_rows(std::size_t rows);

    std::size_t width() const { return width_; }
    std::size_t row_count() const { return rows_; }
    bool ragged() const { return ragged_; }
    double at(std::size_t row, std::size_t column) const { return columns_[column][row]; }
    std::vector<std::vector<double>> take_columns() { return std::move(columns_); }

private:
    // The first row, a ragged table and the row that makes it so.
    ReadResult<void> add_other_row(std::span<const double> row);

    std::vector<std::vector<double>> columns_;
    std::size_t width_ = 0;
    std::size_t rows_ = 0;
    std::size_t reserved_rows_ = 0;
    bool ragged_ = false;
};

// A scan with id and label `id`, one column per name (no units) holding that
// position of every row. Fails with "Inconsistent numeric table width" when
// `names` is empty or any row's width differs from the number of names.
ReadResult<MeasurementScan> from_rows(std::string id, std::string header, RowTable rows,
                                      std::vector<std::string> names);

}  // namespace measurement::text
