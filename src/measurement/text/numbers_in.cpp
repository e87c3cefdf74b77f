/*
 * Turns each number-like match that patterns::number_matches finds into a double, rewriting
 * "D"/"d" as "E" first; parse_number drops any match it rejects.
 */
#include "measurement/text/numbers_in.h"

#include <string>

#include "measurement/text/number.h"
#include "measurement/text/patterns.h"

namespace measurement::text {

std::vector<double> numbers_in(std::string_view text) {
    std::vector<std::string_view> matches;
    patterns::number_matches(text, matches);
    std::vector<double> values;
    std::string piece;
    for (const std::string_view match : matches) {
        // One string is reused for every match.
        piece.assign(match);
        for (char& c : piece) {
            if (c == 'D' || c == 'd') c = 'E';
        }
        if (const auto value = parse_number(piece)) values.push_back(*value);
    }
    return values;
}

}  // namespace measurement::text
