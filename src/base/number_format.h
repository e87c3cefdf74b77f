// Number formatting for user-facing messages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace base {

// Shortest decimal that reads back to the same double, never in exponent
// form: 1.0 -> "1", 1e-12 -> "0.000000000001", 1e20 -> "100000000000000000000";
// NaN -> "NaN", infinities -> "inf" / "-inf".
std::string format_float(double value);

// "[0, 7, 8]"
std::string format_index_list(const std::vector<std::size_t>& indices);

}  // namespace base
