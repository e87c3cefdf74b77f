/*
 * Tests the strict text-number grammar of parse_number and the row splitter numbers. parse_number
 * accepts an optional sign, digits with an optional point, an optional exponent, and inf, infinity
 * or nan in any case. It rejects anything around or inside that form, and out-of-range values
 * round to infinity, zero or a subnormal. numbers splits one line into doubles in the caller's
 * vector: it also takes a Fortran D exponent, a '#' comment, comma or white-space separators, and
 * Unicode white space. same() compares results so that the sign of zero counts and any NaN matches
 * any NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "measurement/text/number.h"

using namespace measurement;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
    const char* text;
    std::optional<double> value;  // nullopt: rejected; NaN compared by kind
};

class ParseNumber : public ::testing::TestWithParam<NumberCase> {};

// == alone would call -0.0 equal to 0.0 and a NaN unequal to itself, so NaNs match by kind and
// zeros must also agree in sign bit. The sign of a NaN is not checked.
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST_P(ParseNumber, StrictGrammar) {
    const auto& c = GetParam();
    const auto got = text::parse_number(c.text);
    // Acceptance must agree before the value is compared, so a wrongly rejected or accepted text
    // fails here with its input shown.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
        EXPECT_TRUE(same(*got, *c.value)) << c.text << " -> " << *got;
    }
}

// "-0" must give a negative zero, and "4e-324" and "3e-324" round to the smallest subnormal
// 5e-324, while "2e-324" rounds down to zero. A zero mantissa stays zero even with an exponent far
// beyond the double range.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseNumber,
    ::testing::Values(NumberCase{"5", 5.0}, NumberCase{"5.", 5.0}, NumberCase{"5.25", 5.25},
                      NumberCase{".5", 0.5}, NumberCase{"+1", 1.0}, NumberCase{"-0", -0.0},
                      NumberCase{"-.5e1", -5.0}, NumberCase{"1E3", 1000.0}, NumberCase{"1e+3", 1000.0},
                      NumberCase{"2.5e-3", 0.0025}, NumberCase{"007", 7.0}, NumberCase{"5.e2", 500.0},
                      NumberCase{"0.1", 0.1}, NumberCase{"inf", kInf}, NumberCase{"-Infinity", -kInf},
                      NumberCase{"+INF", kInf}, NumberCase{"NaN", std::nan("")},
                      NumberCase{"-nan", std::nan("")},
                      // out of range: overflow to infinity, underflow to zero or a subnormal
                      NumberCase{"1e400", kInf}, NumberCase{"-1e400", -kInf},
                      NumberCase{"1e-400", 0.0}, NumberCase{"-1e-400", -0.0},
                      NumberCase{"4e-324", 5e-324}, NumberCase{"2.5e-320", 2.5e-320},
                      NumberCase{"0e99999999999", 0.0}, NumberCase{"0.000e-99999", 0.0},
                      NumberCase{"100000000000000000000000e-30", 1e-7},
                      NumberCase{"0.0000000000000000000000001e330", 1e305},
                      NumberCase{"1e99999999999999999999", kInf},
                      NumberCase{"1.8e308", kInf}, NumberCase{"3e-324", 5e-324},
                      NumberCase{"2e-324", 0.0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// No white space on either side, no hex, no digit separators, no D exponent (numbers accepts that,
// parse_number does not), no empty exponent, no repeated sign or point, and no partial or
// decorated inf or nan words.
INSTANTIATE_TEST_SUITE_P(
    Rejected, ParseNumber,
    ::testing::Values(NumberCase{"", std::nullopt}, NumberCase{".", std::nullopt},
                      NumberCase{"+", std::nullopt}, NumberCase{"-.", std::nullopt},
                      NumberCase{" 1", std::nullopt}, NumberCase{"1 ", std::nullopt},
                      NumberCase{"0x10", std::nullopt}, NumberCase{"1_000", std::nullopt},
                      NumberCase{"1,5", std::nullopt}, NumberCase{"1d3", std::nullopt},
                      NumberCase{"1D3", std::nullopt}, NumberCase{"1e", std::nullopt},
                      NumberCase{"1e+", std::nullopt}, NumberCase{"e5", std::nullopt},
                      NumberCase{"++1", std::nullopt}, NumberCase{"+-1", std::nullopt},
                      NumberCase{"1..2", std::nullopt}, NumberCase{"1.2.3", std::nullopt},
                      NumberCase{"infinit", std::nullopt}, NumberCase{"nan(1)", std::nullopt},
                      NumberCase{"in", std::nullopt}, NumberCase{"--inf", std::nullopt},
                      NumberCase{"\xD9\xA3", std::nullopt}, NumberCase{"1e5.5", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct RowCase {
    const char* line;
    std::optional<std::vector<double>> values;
};

class Numbers : public ::testing::TestWithParam<RowCase> {};

// On success the row must hold exactly the expected values. The preset 99.0 shows the old contents
// are not kept in front of them.
TEST_P(Numbers, OneRow) {
    const auto& c = GetParam();
    std::vector<double> row{99.0};  // leftovers are replaced
    const bool ok = text::numbers(c.line, row);
    ASSERT_EQ(ok, c.values.has_value()) << c.line;
    // After a rejected line the vector's contents are not checked.
    if (!ok) return;
    ASSERT_EQ(row.size(), c.values->size()) << c.line;
    for (std::size_t i = 0; i < row.size(); ++i) EXPECT_TRUE(same(row[i], (*c.values)[i])) << c.line;
}

// A line holding only a comment or white space is rejected. Commas may have spaces beside them,
// but "1 2, 3" mixes separators and fails, and empty fields from ",," or a leading or trailing
// comma fail. In "1,2#," the comment starts before the final comma, so no empty field remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, Numbers,
    ::testing::Values(
        RowCase{"1.0 2.0 # comment", std::vector<double>{1, 2}}, RowCase{"# 1 2", std::nullopt},
        RowCase{"1.5D+03 2d0", std::vector<double>{1500, 2}},
        RowCase{"nan -inf Infinity", std::vector<double>{std::nan(""), -kInf, kInf}},
        RowCase{".", std::nullopt}, RowCase{"0x10", std::nullopt}, RowCase{"   \t ", std::nullopt},
        RowCase{"", std::nullopt}, RowCase{"1 2, 3", std::nullopt},
        RowCase{"1, 2 ,3", std::vector<double>{1, 2, 3}}, RowCase{"1,,2", std::nullopt},
        RowCase{"1,2,", std::nullopt}, RowCase{",1", std::nullopt},
        RowCase{"  7\t8\r", std::vector<double>{7, 8}},
        // Unicode white space separates and trims; U+180E does not
        RowCase{"\xE3\x80\x80" "1\xC2\xA0" "2\xE2\x80\x83", std::vector<double>{1, 2}},
        RowCase{"1\xE1\xA0\x8E" "2", std::nullopt},
        RowCase{"1 2 # 3 x", std::vector<double>{1, 2}}, RowCase{"1 x", std::nullopt},
        RowCase{"1e400 -1E-400", std::vector<double>{kInf, -0.0}},
        RowCase{"d", std::nullopt}, RowCase{"1,2#,", std::vector<double>{1, 2}}));

// With room for 16 values reserved, two calls must refill the same buffer: the data pointer stays
// the same and only the latest line's values remain.
TEST(Numbers, ReusesTheCallersVector) {
    std::vector<double> row;
    row.reserve(16);
    const double* storage = row.data();
    ASSERT_TRUE(text::numbers("1 2 3", row));
    ASSERT_TRUE(text::numbers("4 5", row));
    EXPECT_EQ(row, (std::vector<double>{4, 5}));
    EXPECT_EQ(row.data(), storage);
}

}  // namespace
