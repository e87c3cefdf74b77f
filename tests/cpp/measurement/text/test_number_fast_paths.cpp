// The short-number and single-pass row paths agree with a correctly rounded
// conversion, and leave every text outside the grammar to it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "measurement/text/number.h"

using measurement::text::numbers;
using measurement::text::numbers_into_columns;
using measurement::text::parse_number;

namespace {

// Compares bit for bit, so 0.0 and -0.0 differ and a result one unit in the last place off fails.
// The NaN branch returns before memcmp, so any two NaNs match whatever their bits.
bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Random number texts in the shapes tables use, some beyond the short form.
std::string random_number(std::mt19937_64& rng) {
    // digits feeds both parts: taken mod 8 it gives 0 to 7 integer digits (0 when 8 or 16 is
    // drawn), and used directly it gives 1 to 19 fraction digits.
    std::uniform_int_distribution<int> digits(1, 19), exponent(-40, 40), shape(0, 5), digit(0, 9);
    std::string text;
    // One draw in six puts an explicit sign in front, "-" or "+" with equal odds.
    if (shape(rng) == 0) text += (rng() & 1) ? "-" : "+";
    const int integer = digits(rng) % 8;
    for (int i = 0; i < integer; ++i) text += static_cast<char>('0' + digit(rng));
    const int s = shape(rng);
    // Only shape 1 with at least one integer digit stays a bare integer. Every other text gets a
    // point and at least one fraction digit, so it is never empty or a lone point. For example,
    // integer 0 with s 1 still gives something like ".482".
    if (s != 1 || integer == 0) {
        text += '.';
        const int fraction = digits(rng);
        for (int i = 0; i < fraction; ++i) text += static_cast<char>('0' + digit(rng));
    }
    // Shapes 3 to 5 add an exponent in -40..40, with a lower-case "e" only for shape 3. A
    // non-negative exponent gets "+" half the time, so s 4 with e -7 appends "E-7" and e 7 appends
    // "E7" or "E+7".
    if (s >= 3) {
        text += (s == 3) ? 'e' : 'E';
        const int e = exponent(rng);
        text += e < 0 ? "-" : ((rng() & 1) ? "+" : "");
        text += std::to_string(std::abs(e));
    }
    return text;
}

// Every generated text lies inside the grammar, so parse_number must accept it and match strtod's
// bits exactly. The fixed seed makes a failing text reproducible.
TEST(NumberFastPaths, AgreeWithCorrectRounding) {
    std::mt19937_64 rng(20261213);
    for (int i = 0; i < 200000; ++i) {
        const std::string text = random_number(rng);
        const auto parsed = parse_number(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_TRUE(same_double(*parsed, std::strtod(text.c_str(), nullptr))) << text;
    }
}

// Each row holds 1 to 6 tokens. A token at an odd k is followed by a tab and the others by three
// spaces, so every row ends in a separator. A third of the rows start with two blanks, and every
// fifth row gets a comment whose digits must not be read. values is reused across rows, so the
// size check also requires numbers to leave only the current row's values in it.
TEST(NumberFastPaths, RowsAgreeWithTokenByTokenParsing) {
    std::mt19937_64 rng(7);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        std::string line = (i % 3 == 0) ? "  " : "";
        std::vector<double> expected;
        const int count = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < count; ++k) {
            const std::string token = random_number(rng);
            expected.push_back(std::strtod(token.c_str(), nullptr));
            line += token;
            line += (k % 2) ? "\t" : "   ";
        }
        if (i % 5 == 0) line += "# note 1 2";
        ASSERT_TRUE(numbers(line, values)) << line;
        ASSERT_EQ(values.size(), expected.size()) << line;
        for (std::size_t k = 0; k < values.size(); ++k) EXPECT_TRUE(same_double(values[k], expected[k])) << line;
    }
}

// One line, whether numbers accepts it, and the values it must then give; values stays empty for
// refused lines.
struct RowCase {
    const char* line;
    bool numeric;
    std::vector<double> values;
};

class RowEdges : public ::testing::TestWithParam<RowCase> {};

// Acceptance must match the case. Only accepted lines have their values compared, element by
// element with ==.
TEST_P(RowEdges, SameAsTheGeneralRules) {
    std::vector<double> values;
    ASSERT_EQ(numbers(GetParam().line, values), GetParam().numeric) << GetParam().line;
    if (GetParam().numeric) {
        EXPECT_EQ(values, GetParam().values);
    }
}

// True when a byte has its high bit set, which is what decides whether the column path refuses a
// line the row rules accept.
bool has_non_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// Straight into columns: the same values, comment and finiteness as the row
// rules whenever a plain row has the columns' width; any other line, or any
// other width, leaves the columns exactly as they were.
TEST_P(RowEdges, IntoColumnsOnlyAPlainRowOfTheirWidth) {
    const std::string_view line = GetParam().line;
    std::vector<double> values;
    std::size_t expected_comment = 0;
    const bool numeric = numbers(line, values, expected_comment);
    // A refused line tries widths 1, 2 and 3. A line of n values tries n-1, n and n+1, skipping
    // zero. So "1 2" tries 1, 2 and 3, and only width 2 may read.
    const std::size_t count = numeric ? values.size() : 2;
    for (const std::size_t width : {count - 1, count, count + 1}) {
        if (width == 0) continue;
        // The sentinel -7.0 in every column and 12345 in comment expose any write by a refused
        // call. A successful call must append exactly one value behind the sentinel.
        std::vector<std::vector<double>> columns(width, std::vector<double>{-7.0});
        std::size_t comment = 12345;
        bool nonfinite = false;
        const bool read = numbers_into_columns(line, columns, comment, nonfinite);
        // Only the text before the first '#' is checked for high bytes. With no '#', find gives
        // npos and substr keeps the whole line, so high bytes in a comment do not disqualify the
        // row.
        const bool plain = numeric && width == count && !has_non_ascii(line.substr(0, line.find('#')));
        ASSERT_EQ(read, plain) << line << " width " << width;
        for (std::size_t c = 0; c < width; ++c) {
            ASSERT_EQ(columns[c].size(), read ? 2u : 1u) << line;
            EXPECT_EQ(columns[c][0], -7.0) << line;
            if (read) {
                EXPECT_TRUE(same_double(columns[c][1], values[c])) << line;
            }
        }
        // A refused call was already shown to leave the columns untouched, so comment and
        // nonfinite are judged only after a read.
        if (!read) continue;
        EXPECT_EQ(comment, expected_comment) << line;
        bool any_nonfinite = false;
        // nonfinite must be set exactly when a value is infinite or NaN. In the "1e400 -1e-400"
        // case the HUGE_VAL sets it, while -0.0 alone would not.
        for (const double v : values) any_nonfinite |= !std::isfinite(v);
        EXPECT_EQ(nonfinite, any_nonfinite) << line;
    }
}

// Cases cover "D" exponents, commas beside blanks, doubled, leading and trailing commas, comments,
// hex and detached signs, overflow to infinity, underflow to -0.0, an 18-digit integer, "inf" in
// both cases, and high-byte sequences between numbers that are accepted or refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowEdges,
    ::testing::Values(RowCase{"1 2", true, {1, 2}}, RowCase{"1.5D+03 2d0", true, {1500, 2}},
                      RowCase{"1 2, 3", false, {}}, RowCase{"1, 2 ,3", true, {1, 2, 3}}, RowCase{"1,,2", false, {}},
                      RowCase{"1e5x 2", false, {}}, RowCase{"1e 2", false, {}}, RowCase{"-.5 +5.", true, {-0.5, 5}},
                      RowCase{"1\xC2\xA0" "2", true, {1, 2}}, RowCase{"1\xE1\xA0\x8E" "2", false, {}},
                      RowCase{"1 2#3", true, {1, 2}}, RowCase{"#1 2", false, {}}, RowCase{"   ", false, {}},
                      RowCase{"0x10", false, {}}, RowCase{".", false, {}}, RowCase{"- 1", false, {}},
                      RowCase{"1e400 -1e-400", true, {HUGE_VAL, -0.0}},
                      RowCase{"123456789012345678 1", true, {123456789012345678.0, 1}},
                      // Comma-separated rows on the one-pass path.
                      RowCase{"1,2", true, {1, 2}}, RowCase{" 1 ,\t2 , 3 ", true, {1, 2, 3}},
                      RowCase{"1,2,", false, {}}, RowCase{",1,2", false, {}}, RowCase{"1,2 3", false, {}},
                      RowCase{"1,2#,", true, {1, 2}}, RowCase{"1,2,#3", false, {}}, RowCase{"1d3,-inf", true, {1000, -HUGE_VAL}},
                      RowCase{"1,x", false, {}}, RowCase{"1,\xC2\xA0" "2", true, {1, 2}},
                      RowCase{"1,2\xE1\xA0\x8E", false, {}}, RowCase{"1e5,-2.5E-3", true, {1e5, -2.5e-3}},
                      RowCase{"1 inf -INF", true, {1, HUGE_VAL, -HUGE_VAL}}, RowCase{"1 2 x", false, {}},
                      RowCase{"1 2 # 3 4", true, {1, 2}}));

}  // namespace

// Each cut is a string_view whose next bytes are still digits, and a NUL-terminated copy gives
// strtod's reference. Where strtod stops short, the cut must be refused. Examples are the cut "-"
// and "5453.0922812345678e", where strtod stops before the 'e'.
TEST(NumberFastPaths, TextEndingInsideALongerBufferIsReadToItsEndOnly) {
    // Every cut of texts that go on with more digits: the bytes past the
    // end must not count, however the number splits into words.
    for (const std::string buffer : {"12345678.901234567890123", "-0.29373792481966412345", "5453.0922812345678e3",
                                     "0.000012345678901234999", "+98765.4321098765432109"}) {
        for (std::size_t size = 1; size < buffer.size(); ++size) {
            const std::string_view text(buffer.data(), size);
            const std::string copy(text);
            char* end = nullptr;
            const double expected = std::strtod(copy.c_str(), &end);
            const auto parsed = parse_number(text);
            if (end != copy.c_str() + copy.size()) {
                EXPECT_FALSE(parsed.has_value()) << copy;
                continue;
            }
            ASSERT_TRUE(parsed.has_value()) << copy;
            EXPECT_TRUE(same_double(*parsed, expected)) << copy;
        }
    }
}
