// Display names of group symbols, from the writer's "_xasgroups" index.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "measurement/larix/sections.h"
#include "measurement/model/read_error.h"

namespace measurement::larix {

// True when the value is an object whose "__class__" is the string "Group".
bool is_group(const json::Value& value);

// One entry per symbol: the display name the index gives it, if any (the
// first key in key order wins). Every index target must be a Group symbol.
ReadResult<std::vector<std::optional<std::string_view>>> display_names(const Session& session);

}  // namespace measurement::larix
