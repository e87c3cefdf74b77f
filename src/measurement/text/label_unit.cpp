/*
 * Splits a column heading into a name and a unit suffix. Each unit is tried with four bracket
 * forms; the first exact match at the end of the heading is cut off and the remaining name
 * trimmed.
 */
#include "measurement/text/label_unit.h"

#include <array>

#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

constexpr std::array<std::string_view, 6> kUnits = {"keV", "eV", "deg", "counts", "cps", "s"};

// The heading ends with `open` + unit + `close`.
bool ends_with_suffix(std::string_view heading, std::string_view open, std::string_view unit,
                      std::string_view close) {
    // For "(" + "eV" + ")" the suffix is 4 characters long; shorter headings cannot end with it.
    const std::size_t length = open.size() + unit.size() + close.size();
    if (heading.size() < length) return false;
    const std::string_view tail = heading.substr(heading.size() - length);
    return tail.substr(0, open.size()) == open && tail.substr(open.size(), unit.size()) == unit &&
           tail.substr(open.size() + unit.size()) == close;
}

}  // namespace

NameUnit label_unit(std::string_view heading) {
    // Open and close marks tried around each unit; the space and underscore forms have no closing
    // mark.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kForms = {
        {{"(", ")"}, {"[", "]"}, {" ", ""}, {"_", ""}}};
    for (const std::string_view unit : kUnits) {
        for (const auto& [open, close] : kForms) {
            if (!ends_with_suffix(heading, open, unit, close)) continue;
            const std::size_t cut = open.size() + unit.size() + close.size();
            // For "Energy (eV)": cut = 4, "Energy " is trimmed to "Energy", and the unit is "eV".
            return NameUnit{std::string(util::trim(heading.substr(0, heading.size() - cut))), std::string(unit)};
        }
    }
    // The heading is kept untrimmed when no suffix matches.
    return NameUnit{std::string(heading), std::nullopt};
}

}  // namespace measurement::text
