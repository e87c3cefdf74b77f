/*
 * Checks the exact quoted form of strings through one parameterized test. Each row gives an input
 * and the full expected output. The row's name becomes the generated test's name. The cases, by
 * their names, cover plain text, the empty string, escapes for quote and backslash, control
 * characters, printable and non-printing non-ASCII code points, combining and spacing marks, and
 * invalid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "measurement/util/quoted.h"



// name labels the generated test, text is the input, and shown is the whole expected result
// including the surrounding quotes.
struct QuotedCase {
    const char* name;
    std::string text;
    std::string shown;
};

class Quoted : public ::testing::TestWithParam<QuotedCase> {};

// The only assertion; every row in the table below runs through it.
TEST_P(Quoted, Form) { EXPECT_EQ(measurement::util::quoted(GetParam().text), GetParam().shown); }

// The NamedControls input is built with an explicit length of 4 because its first byte is NUL,
// which would otherwise end the literal and leave an empty string. The expected strings show
// braced hex escapes for the code points that are not printed as they stand.
INSTANTIATE_TEST_SUITE_P(
    Cases, Quoted,
    ::testing::Values(
        QuotedCase{"Plain", "I0 x", "\"I0 x\""}, QuotedCase{"Empty", "", "\"\""},
        QuotedCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        QuotedCase{"NamedControls", std::string("\0\t\r\n", 4), "\"\\0\\t\\r\\n\""},
        QuotedCase{"OtherControls", "\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        QuotedCase{"C1Control", "\xc2\x85", "\"\\u{85}\""},
        QuotedCase{"PrintableNonAscii", "\xc3\xa9\xc2\xb5\xf0\x9f\x98\x80", "\"\xc3\xa9\xc2\xb5\xf0\x9f\x98\x80\""},
        QuotedCase{"NoBreakSpace", "\xc2\xa0", "\"\\u{a0}\""},
        QuotedCase{"LineSeparator", "\xe2\x80\xa8", "\"\\u{2028}\""},
        QuotedCase{"ZeroWidthSpace", "\xe2\x80\x8b", "\"\\u{200b}\""},
        QuotedCase{"PrivateUse", "\xee\x80\x80", "\"\\u{e000}\""},
        QuotedCase{"Unassigned", "\xf4\x8f\xbf\xbf", "\"\\u{10ffff}\""},
        QuotedCase{"CombiningMark", "e\xcc\x81", "\"e\\u{301}\""},
        QuotedCase{"SpacingMarkStays", "\xe0\xa4\x95\xe0\xa4\xbf", "\"\xe0\xa4\x95\xe0\xa4\xbf\""},
        QuotedCase{"InvalidUtf8", "a\xff", "\"a\xef\xbf\xbd\""}),
    [](const auto& info) { return std::string(info.param.name); });
