#include "measurement/text/number.h"

#include <algorithm>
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

// The grammar checked character by character; also tells overflow from
// underflow when the conversion reports a range error.
std::optional<double> parse_number_exact(std::string_view text) {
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

}  // namespace

namespace {

// Powers of ten that doubles hold exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Appends the run of ASCII digits at `p` to `mantissa`; `count` receives the
// run's length; nullptr when the run passes 19 digits (beyond 64 bits).
// Digits are taken one at a time: where a run ends is then a branch the
// processor predicts (a table column's numbers repeat their lengths), not a
// value computed from the loaded bytes that every later step waits for.
[[gnu::always_inline]] inline const char* digit_run(const char* p, const char* const end, std::uint64_t& mantissa,
                                                    int& count) {
    count = 0;
    for (; p < end && is_digit(*p); ++p) {
        if (++count > 19) return nullptr;
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    return p;
}

// Most table values ("7000.0300", "-2.834748e+03") have a mantissa of at
// most 2^53 and a power of ten of at most 22 either way: then one
// multiplication or division of two exact doubles is the correctly rounded
// result. Reads such a number (optional sign included) from `p` and returns
// the position after it; nullptr when the text there is not of this simple
// form, which leaves the judgement to the exact path.
[[gnu::always_inline]] inline const char* scan_simple(const char* p, const char* const end, double& value) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::uint64_t mantissa = 0;
    int integer_digits = 0, fraction_digits = 0;
    p = digit_run(p, end, mantissa, integer_digits);
    if (p == nullptr) return nullptr;
    if (p < end && *p == '.') {
        p = digit_run(p + 1, end, mantissa, fraction_digits);
        if (p == nullptr || integer_digits + fraction_digits > 19) return nullptr;
    }
    if (integer_digits + fraction_digits == 0 || mantissa > (std::uint64_t{1} << 53)) return nullptr;
    int exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p < end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        int written = 0;
        for (; p < end && is_digit(*p); ++p) {
            if (++written > 4) return nullptr;
            exponent = exponent * 10 + (*p - '0');
        }
        if (written == 0) return nullptr;
        if (exponent_negative) exponent = -exponent;
    }
    const int power = exponent - fraction_digits;
    if (power < -22 || power > 22) return nullptr;
    const double m = static_cast<double>(mantissa);
    value = power < 0 ? m / kExactPowers[-power] : m * kExactPowers[power];
    if (negative) value = -value;
    return p;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
    // Fast paths after one sign: the exact short form, then a decimal
    // conversion that consumes a text starting with a digit or "." whole
    // (exactly the numbers of the grammar); everything else is judged by the
    // grammar itself.
    double value = 0.0;
    const char* const end = text.data() + text.size();
    if (!text.empty() && scan_simple(text.data(), end, value) == end) return value;
    std::string_view body = text;
    const bool negative = !body.empty() && body.front() == '-';
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    if (!body.empty() && (is_digit(body.front()) || body.front() == '.')) {
        const auto result = std::from_chars(body.data(), end, value, std::chars_format::general);
        if (result.ec == std::errc() && result.ptr == end) return negative ? -value : value;
    }
    return parse_number_exact(text);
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

namespace {

// Parses [begin, end) as one token, "D"/"d" read as "E" when `has_d`.
std::optional<double> parse_token(const char* begin, const char* end, bool has_d) {
    std::string_view token(begin, static_cast<std::size_t>(end - begin));
    char buffer[64];
    thread_local std::string scratch;
    if (has_d) {
        char* copy = buffer;
        if (token.size() > sizeof buffer) {
            scratch.assign(token);
            copy = scratch.data();
        }
        for (std::size_t i = 0; i < token.size(); ++i) {
            const char c = token[i];
            copy[i] = (c == 'D' || c == 'd') ? 'E' : c;
        }
        token = std::string_view(copy, token.size());
    }
    return parse_number(token);
}

// A row's values sent to columns in turn; those beyond the last column are
// only counted.
class ColumnSink {
public:
    explicit ColumnSink(std::span<std::vector<double>> columns) : columns_(columns) {}

    void push_back(double value) {
        nonfinite_ |= !std::isfinite(value);
        push_finite(value);
    }
    void push_finite(double value) {
        if (count_ < columns_.size()) columns_[count_].push_back(value);
        ++count_;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool nonfinite() const { return nonfinite_; }
    // Takes back every value sent.
    void undo() {
        for (std::size_t c = 0; c < std::min(count_, columns_.size()); ++c) columns_[c].pop_back();
    }

private:
    std::span<std::vector<double>> columns_;
    std::size_t count_ = 0;
    bool nonfinite_ = false;
};

// A value of the short form appended: it is finite by its form, so nothing
// tests it, and nothing waits for its division to end before the next
// number is read.
void push_finite(std::vector<double>& out, double value) { out.push_back(value); }
void push_finite(ColumnSink& out, double value) { out.push_finite(value); }

enum class Fast { kNumeric, kNotNumeric, kGeneral };

// One token at `p` (a sign, digits, a point, an exponent, or a word such as
// "nan"), up to a blank, a comma, a "#" or the end: the value is appended
// and the position after it returned; nullptr when the token is no number;
// `general` is set when the token holds a byte only the general rules judge.
template <class Out>
[[gnu::always_inline]] inline const char* token(const char* p, const char* const end, Out& out, bool& general) {
    double value = 0.0;
    const char* const after = scan_simple(p, end, value);
    if (after != nullptr && (after == end || is_ascii_space(*after) || *after == '#' || *after == ',')) {
        push_finite(out, value);
        return after;
    }
    const char* const start = p;
    bool has_d = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (is_ascii_space(c) || c == '#' || c == ',') break;
        if (static_cast<unsigned char>(c) >= 0x80) {
            general = true;
            return nullptr;
        }
        has_d |= (c == 'D' || c == 'd');
    }
    const auto parsed = parse_token(start, p, has_d);
    if (!parsed) return nullptr;
    out.push_back(*parsed);
    return p;
}

// The common cases in one pass: ASCII tokens separated by ASCII white space,
// or by commas (blanks around them allowed), up to a "#". Any non-ASCII byte
// before the "#" hands the line to the general rules. The first separator
// decides: a comma after the first token selects the comma rule; a comma
// after two or more blank-separated tokens puts a blank inside the first
// comma piece, which then fails.
template <class Out>
Fast numbers_ascii(std::string_view line, Out& out, const char*& stop) {
    const char* p = line.data();
    const char* const end = p + line.size();
    bool commas = false;
    bool general = false;
    while (true) {
        while (p < end && is_ascii_space(*p)) ++p;
        if (p == end || *p == '#') {
            stop = p;
            // An empty piece after a comma fails the comma rule.
            if (commas) return Fast::kNotNumeric;
            return out.empty() ? Fast::kNotNumeric : Fast::kNumeric;
        }
        if (*p == ',') {
            // A comma with no token before it: an empty first piece, or two commas in a row.
            return Fast::kNotNumeric;
        }
        p = token(p, end, out, general);
        if (p == nullptr) {
            // A later comma would switch to the comma rule, under which the
            // piece holding this token fails as well; a later non-ASCII
            // white space could not make this token a number either.
            return general ? Fast::kGeneral : Fast::kNotNumeric;
        }
        while (p < end && is_ascii_space(*p)) ++p;
        if (p < end && static_cast<unsigned char>(*p) >= 0x80) return Fast::kGeneral;
        if (p < end && *p == ',') {
            if (!commas && out.size() > 1) return Fast::kNotNumeric;
            commas = true;
            ++p;
            continue;
        }
        if (commas) {
            // After a comma piece only the end, a "#" or the next comma may follow.
            stop = p;
            if (p == end || *p == '#') return Fast::kNumeric;
            return Fast::kNotNumeric;
        }
    }
}

}  // namespace

bool numbers_into_columns(std::string_view line, std::span<std::vector<double>> columns, std::size_t& comment,
                          bool& nonfinite) {
    ColumnSink sink(columns);
    const char* stop = nullptr;
    if (numbers_ascii(line, sink, stop) != Fast::kNumeric || sink.size() != columns.size()) {
        sink.undo();
        return false;
    }
    comment = stop < line.data() + line.size() ? static_cast<std::size_t>(stop - line.data()) : std::string_view::npos;
    nonfinite |= sink.nonfinite();
    return true;
}

bool numbers(std::string_view line, std::vector<double>& out) {
    std::size_t comment = 0;
    return numbers(line, out, comment);
}

bool numbers(std::string_view line, std::vector<double>& out, std::size_t& comment) {
    out.clear();
    const char* stop = nullptr;
    switch (numbers_ascii(line, out, stop)) {
        case Fast::kNumeric:
            comment = stop < line.data() + line.size() ? static_cast<std::size_t>(stop - line.data())
                                                       : std::string_view::npos;
            return true;
        case Fast::kNotNumeric: return false;
        case Fast::kGeneral: break;
    }
    comment = line.find('#');
    out.clear();
    if (comment != std::string_view::npos) line = line.substr(0, comment);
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
