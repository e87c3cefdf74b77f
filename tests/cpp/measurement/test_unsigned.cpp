/*
 * Tests parse_unsigned, which reads text into a uint64_t and returns nullopt on anything it
 * refuses. Accepted input is one optional leading plus followed by decimal digits only, with
 * values up to UINT64_MAX. The parameterised table pairs each text with its expected result. A
 * separate test feeds strings with embedded NUL characters, which must be built with explicit
 * lengths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "measurement/util/unsigned.h"

using measurement::util::parse_unsigned;

namespace {

struct UnsignedCase {
    const char* text;
    std::optional<std::uint64_t> value;
};

class ParseUnsigned : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(ParseUnsigned, DigitsOnlyWithOverflowCheck) {
    EXPECT_EQ(parse_unsigned(GetParam().text), GetParam().value) << GetParam().text;
}

// Leading zeros do not count toward overflow: 21 zeros before UINT64_MAX still parse. UINT64_MAX +
// 1 and UINT64_MAX + 5 are refused. A minus sign, doubled plus, blanks, decimal points, exponents,
// hex prefixes and non-ASCII bytes all fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUnsigned,
    ::testing::Values(UnsignedCase{"0", 0u}, UnsignedCase{"128", 128u}, UnsignedCase{"+5", 5u},
                      UnsignedCase{"007", 7u}, UnsignedCase{"18446744073709551615", UINT64_MAX},
                      UnsignedCase{"+18446744073709551615", UINT64_MAX},
                      UnsignedCase{"00000000000000000000018446744073709551615", UINT64_MAX},
                      UnsignedCase{"18446744073709551616", std::nullopt},
                      UnsignedCase{"18446744073709551620", std::nullopt},
                      UnsignedCase{"99999999999999999999999", std::nullopt},
                      UnsignedCase{"", std::nullopt}, UnsignedCase{"+", std::nullopt},
                      UnsignedCase{"-1", std::nullopt}, UnsignedCase{"-0", std::nullopt},
                      UnsignedCase{"++1", std::nullopt}, UnsignedCase{" 1", std::nullopt},
                      UnsignedCase{"1 ", std::nullopt}, UnsignedCase{"1.0", std::nullopt},
                      UnsignedCase{"1e3", std::nullopt}, UnsignedCase{"0x10", std::nullopt},
                      UnsignedCase{"\xD9\xA3", std::nullopt}));

// The lengths make the NUL bytes part of the input; a NUL either after or before the digit makes
// the text invalid.
TEST(ParseUnsigned, ZeroCharactersAreNotDigits) {
    EXPECT_EQ(parse_unsigned(std::string("5\0\0", 3)), std::nullopt);
    EXPECT_EQ(parse_unsigned(std::string("\0" "5", 2)), std::nullopt);
}

}  // namespace
