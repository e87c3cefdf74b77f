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
// form's order), and of the text form's bookkeeping (its groups and kept
// statements, below), per file.
inline constexpr std::size_t kCopyBudget = std::size_t{256} << 20;

// What one group of the text form costs beyond its arrays, whatever its
// text: the group while it is read, then its scan with two columns, three
// metadata entries and a note. A text of nothing but "$old_group" statements
// would otherwise grow sixty times its size.
inline constexpr std::size_t kGroupBookkeeping = 1024;

// What one kept statement costs beyond its text.
inline constexpr std::size_t kStatementBookkeeping = 32;

}  // namespace measurement::athena
