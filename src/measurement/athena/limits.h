// Size limits of Athena project reading.
#pragma once

#include <cstddef>

namespace measurement::athena {

// Lists and brace blocks nest at most this deep, so that hostile nesting
// cannot exhaust the stack.
inline constexpr std::size_t kMaxNesting = 64;

// Values a project may hold while it is parsed: JSON values of the JSON form,
// and the kept list members (parameters, journal, nested lists) of the text
// form. Numeric arrays of the text form are read straight into doubles and
// are not counted. Far above real projects, far below a tree that would
// exhaust memory.
inline constexpr std::size_t kMaxValues = std::size_t{1} << 25;

// Bytes of project text copied into more than one scan (the journal and the
// project's own statements of the text form, groups named again in the JSON
// form's order), per file.
inline constexpr std::size_t kCopyBudget = std::size_t{256} << 20;

}  // namespace measurement::athena
