/*
 * Parses a decimal 64-bit unsigned value digit by digit. It rejects empty input, a bare "+", any
 * other character, and overflow.
 */
#include "measurement/util/unsigned.h"

#include <limits>

namespace measurement::util {

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The test runs before multiplying: with value 1844674407370955161, digit 5 gives exactly
        // the maximum and passes, while digit 6 fails.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace measurement::util
