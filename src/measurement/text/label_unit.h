// A column heading split into its name and a recognised unit suffix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace measurement::text {

struct NameUnit {
    std::string name;
    std::optional<std::string> unit;
};

// Units tried in order keV, eV, deg, counts, cps, s; for each, the suffixes
// "(u)", "[u]", " u", "_u" (exact, case-sensitive, on the untrimmed heading).
// The first that ends the heading is cut off and the rest trimmed; with none,
// the heading is returned unchanged and without unit.
NameUnit label_unit(std::string_view heading);

}  // namespace measurement::text
