// The tag of a record line and what it announces.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace measurement::xtunes {

// The parts of a line split at tabs that a record uses: the first field, the
// second (a count, absent when the line has no tab) and everything after the
// second tab (the remaining fields still joined by their tabs; empty when
// there are none). Nothing is stored per field, however many tabs there are.
struct TagLine {
    std::string_view first;
    std::optional<std::string_view> count;
    std::string_view after_count;
};
TagLine split_tag_line(std::string_view line);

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
