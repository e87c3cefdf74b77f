/*
 * Counts lines the way LineCursor walks them, and tests for blank lines after Unicode trimming.
 */
#include "measurement/xtunes/lines.h"

#include <algorithm>

#include "measurement/util/unicode.h"

namespace measurement::xtunes {

std::size_t count_lines(std::string_view text) {
    if (text.empty()) return 0;
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // "a\nb" and "a\nb\n" both count two lines.
    return text.back() == '\n' ? breaks : breaks + 1;
}

bool is_blank(std::string_view line) { return util::trim(line).empty(); }

}  // namespace measurement::xtunes
