// The tag of a record line and what it announces.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace measurement::xtunes {

// The line's tab-separated fields, as written, into `out` (its capacity is
// reused from line to line).
void split_fields(std::string_view line, std::vector<std::string_view>& out);

// The first field trimmed of white space, then stripped of leading "#".
std::string_view tag_of(std::string_view first_field);

// "Func" followed by an unsigned number ("Func12", "Func+3"): that number.
std::optional<std::uint64_t> function_number(std::string_view tag);

// At least five characters ending in " Plot".
bool is_plot_tag(std::string_view tag);

// "BG Plot" or "QD Plot": the table that holds the record's absorption.
bool is_absorption_tag(std::string_view tag);

// What a saved table with this tag holds, for its "quantity" attribute.
std::string_view quantity_of(std::string_view tag);

}  // namespace measurement::xtunes
