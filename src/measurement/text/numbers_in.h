// Numbers written inside free text ("D= 3.1355 A", "mono 2.5D-1 deg").
#pragma once

#include <string_view>
#include <vector>

namespace measurement::text {

// Every number of the text in order of occurrence; "D"/"d" exponents read as
// "E", and a match holding non-ASCII digits skipped. Possibly empty.
std::vector<double> numbers_in(std::string_view text);

}  // namespace measurement::text
