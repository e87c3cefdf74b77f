// The one parser for counts and indices read from files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace measurement::util {

// Optional "+", then one or more ASCII digits, nothing else; a value beyond
// 64 bits fails instead of wrapping.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

}  // namespace measurement::util
