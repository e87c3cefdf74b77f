/*
 * Turns doubles into plain decimal text for messages. format_float settles NaN, infinities and
 * zero itself, takes the shortest round-trip scientific form from to_chars, and expand_exponent
 * then shifts its decimal point, padding with zeros. format_index_list gives "[]" for an empty
 * list.
 */
#include "base/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace base {

namespace {

// Expands the scientific form "d.dddde±x" produced by to_chars into plain
// positional decimal notation without changing any digit.
std::string expand_exponent(const std::string& sci) {
    const std::size_t e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    // The text after 'e' carries its sign, so "e-12" reads as -12.
    const int exponent = std::atoi(sci.c_str() + e_pos + 1);

    bool negative = false;
    if (!mantissa.empty() && mantissa[0] == '-') {
        negative = true;
        mantissa.erase(0, 1);
    }
    std::string digits;
    int int_digits = 0;  // digits before the decimal point in the mantissa
    bool seen_point = false;
    for (char c : mantissa) {
        if (c == '.') {
            seen_point = true;
            continue;
        }
        digits.push_back(c);
        if (!seen_point) ++int_digits;
    }
    // For "1.5e-3": digits "15", one integer digit, point -2, giving "0.0015".
    const int point = int_digits + exponent;  // position of the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        // For "1e20": digits "1" and point 21, so twenty zeros follow.
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // For "1.2345e1": point 2 splits "12345" into "12.345".
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

}  // namespace

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // -0.0 compares equal to 0.0, so signbit tells the two zeros apart.
    if (value == 0.0) return std::signbit(value) ? "-0" : "0";
    char buf[64];
    // Scientific format without a precision yields the shortest digits that read back to the same
    // double.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return expand_exponent(std::string(buf, res.ptr));
}

std::string format_index_list(const std::vector<std::size_t>& indices) {
    std::string out = "[";
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(indices[i]);
    }
    out += "]";
    return out;
}

}  // namespace base
