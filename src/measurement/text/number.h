// The strict number grammar of the text readers and the row tokeniser.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace measurement::text {

// A whole text (no surrounding blanks) as the nearest double: optional sign,
// then "5", "5.", "5.25" or ".5", then an optional exponent e/E[sign]digits;
// also inf, infinity, nan in any case with optional sign. Overflow gives
// ±inf, underflow ±0 or the nearest subnormal. Anything else: nullopt.
std::optional<double> parse_number(std::string_view text);

// One numeric row: the text before the first "#", trimmed of Unicode white
// space; split at commas when it holds one (each piece trimmed, empty pieces
// fail), else at runs of white space; "D"/"d" read as "E". On success the
// values replace the contents of `out` (its capacity is reused, so a reader
// looping over lines allocates nothing per line) and true is returned; a
// line that is not a numeric row returns false and leaves `out` unspecified.
bool numbers(std::string_view line, std::vector<double>& out);
// The same; on success `comment` receives the position of the line's first
// "#" (npos when it has none), found on the way.
bool numbers(std::string_view line, std::vector<double>& out, std::size_t& comment);

// A row read straight into the columns of a table: when `line` is a row of
// exactly `columns.size()` numbers on the common path (ASCII, blanks or
// commas between the numbers), the i-th value is appended to `columns[i]`,
// `comment` is set as above, `nonfinite` is set when a value is not finite,
// and true is returned. Any other line (not numeric, of another width, or
// one only the general rules judge) leaves everything as it was and returns
// false: numbers() then tells which it is.
bool numbers_into_columns(std::string_view line, std::span<std::vector<double>> columns, std::size_t& comment,
                          bool& nonfinite);

}  // namespace measurement::text
