#include "measurement/text/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower_ascii(text[i]) != word[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (!is_digit(body.front()) && body.front() != '.') {
        if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
        if (equals_ignoring_case(body, "nan")) {
            return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        }
        return std::nullopt;
    }

    // Mantissa: digits [. digits] or . digits. `power` is the power of ten of
    // the first nonzero digit, which tells overflow from underflow when the
    // conversion reports a range error.
    std::size_t i = 0;
    std::int64_t int_digits = 0, frac_digits = 0, power = 0;
    bool nonzero = false;
    while (i < body.size() && is_digit(body[i])) {
        if (!nonzero && body[i] != '0') {
            nonzero = true;
            power = -int_digits;  // completed below once the integer length is known
        }
        ++int_digits;
        ++i;
    }
    if (nonzero) power += int_digits - 1;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) {
            ++frac_digits;
            if (!nonzero && body[i] != '0') {
                nonzero = true;
                power = -frac_digits;
            }
            ++i;
        }
    }
    if (int_digits == 0 && frac_digits == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            exp_negative = body[i] == '-';
            ++i;
        }
        if (i >= body.size() || !is_digit(body[i])) return std::nullopt;
        while (i < body.size() && is_digit(body[i])) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
            ++i;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != body.size()) return std::nullopt;

    double value = 0.0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value = (nonzero && power + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

namespace {

// Parses one piece, reading "D"/"d" as the exponent letter.
bool parse_piece(std::string_view piece, std::vector<double>& out, std::string& scratch) {
    std::string_view text = piece;
    if (piece.find_first_of("Dd") != std::string_view::npos) {
        scratch.assign(piece);
        for (char& c : scratch) {
            if (c == 'D' || c == 'd') c = 'E';
        }
        text = scratch;
    }
    const auto value = parse_number(text);
    if (!value) return false;
    out.push_back(*value);
    return true;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || (c >= 0x0A && c <= 0x0D); }

}  // namespace

bool numbers(std::string_view line, std::vector<double>& out) {
    out.clear();
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    line = util::trim(line);
    if (line.empty()) return false;
    thread_local std::string scratch;

    if (line.find(',') != std::string_view::npos) {
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = line.find(',', start);
            const std::string_view piece =
                util::trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (piece.empty() || !parse_piece(piece, out, scratch)) return false;
            if (comma == std::string_view::npos) return true;
            start = comma + 1;
        }
    }

    std::size_t pos = 0;
    while (pos < line.size()) {
        // Skip white space (ASCII fast path, Unicode otherwise).
        while (pos < line.size()) {
            const char c = line[pos];
            if (is_ascii_space(c)) {
                ++pos;
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                std::size_t next = pos;
                if (!util::is_white_space(util::next_scalar(line, next))) break;
                pos = next;
            } else {
                break;
            }
        }
        if (pos >= line.size()) break;
        std::size_t end = pos;
        while (end < line.size()) {
            const char c = line[end];
            if (is_ascii_space(c)) break;
            if (static_cast<unsigned char>(c) >= 0x80) {
                std::size_t next = end;
                if (util::is_white_space(util::next_scalar(line, next))) break;
                end = next;
            } else {
                ++end;
            }
        }
        if (!parse_piece(line.substr(pos, end - pos), out, scratch)) return false;
        pos = end;
    }
    return true;
}

}  // namespace measurement::text
