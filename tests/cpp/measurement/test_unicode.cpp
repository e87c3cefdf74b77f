/*
 * Tests the UTF-8 helpers in util: full-mapping to_lower, the white-space property and the trims
 * built on it, lossy decoding that emits U+FFFD for invalid bytes, the matching validity check,
 * and next_scalar stepping through code points. The local helpers turn literals into byte vectors,
 * because the lossy and validity functions take bytes. The parameterised Utf8Lossy cases tie those
 * two together: an input counts as valid exactly when lossy decoding leaves it unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "measurement/util/unicode.h"

using namespace measurement;

namespace {

// Copies each char of the text into a byte vector, keeping embedded NULs.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string lossy(std::string_view text) { return util::utf8_lossy(bytes(text)); }

bool valid(std::string_view text) { return util::is_valid_utf8(bytes(text)); }

// UTF-8 encoding of U+FFFD, which lossy decoding emits once per invalid subpart.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(ToLower, FullUnicodeMappings) {
    // Only ASCII letters change; digits, blanks, underscore and hyphen stay.
    EXPECT_EQ(util::to_lower("ABC xyz 09_-"), "abc xyz 09_-");
    EXPECT_EQ(util::to_lower("H\xCE\xBD"), "h\xCE\xBD");                    // Hν
    EXPECT_EQ(util::to_lower("\xC3\x84\xC3\x96\xC3\x9C"), "\xC3\xA4\xC3\xB6\xC3\xBC");  // ÄÖÜ
    // İ (U+0130) lower-cases to two characters: i and a combining dot above
    EXPECT_EQ(util::to_lower("\xC4\xB0"), "i\xCC\x87");
    // Σ becomes final ς at the end of a word and σ elsewhere
    EXPECT_EQ(util::to_lower("\xCE\x9F\xCE\xA3\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x83\xCE\xBF\xCF\x82");
    EXPECT_EQ(util::to_lower("\xCE\xA3"), "\xCF\x83");
    // Kelvin sign and Angstrom sign map to ASCII k and å
    EXPECT_EQ(util::to_lower("\xE2\x84\xAA\xE2\x84\xAB"), "k\xC3\xA5");
    // Empty input gives empty output.
    EXPECT_EQ(util::to_lower(""), "");
    // U+00B5 MICRO SIGN has no lower-case form of its own
    EXPECT_EQ(util::to_lower("\xC2\xB5"), "\xC2\xB5");
}

TEST(ToLower, LongTextGrowingOnLowerCasing) {
    // Each İ grows from two bytes to three.
    std::string upper, lower;
    // Input is 5000 × 2 = 10000 bytes and the expected output 5000 × 3 = 15000 bytes, so the
    // result must grow well past the input length.
    for (int i = 0; i < 5000; ++i) {
        upper += "\xC4\xB0";
        lower += "i\xCC\x87";
    }
    EXPECT_EQ(util::to_lower(upper), lower);
}

TEST(WhiteSpace, UnicodePropertyWithoutMongolianVowelSeparator) {
    // Each listed code point must count as white space: tab through carriage return, space, 0x85,
    // 0xA0 and the higher Unicode spaces.
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                       0x2029, 0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(util::is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
    // None of these count: NUL, 0x1C, 0x1F, 0x180E, 0x200B, 0x200C, 0xFEFF, 0x2060, 'A' and DEL.
    for (char32_t c : {0x00, 0x1C, 0x1F, 0x180E, 0x200B, 0x200C, 0xFEFF, 0x2060, 0x41, 0x7F}) {
        EXPECT_FALSE(util::is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
    // Multibyte white space is removed from both ends along with ASCII tab and space, while the
    // inner blank stays.
    EXPECT_EQ(util::trim("\xE3\x80\x80 a b\t\xC2\xA0"), "a b");
    EXPECT_EQ(util::trim_start("  a "), "a ");
    // trim_end removes a trailing multibyte separator and the space before it, but leaves the
    // leading blanks.
    EXPECT_EQ(util::trim_end("  a \xE2\x80\xA8"), "  a");
    // The leading multibyte character is not white space, so nothing is removed.
    EXPECT_EQ(util::trim("\xE1\xA0\x8E" "a"), "\xE1\xA0\x8E" "a");
    EXPECT_EQ(util::trim(" \t "), "");
    EXPECT_EQ(util::trim(""), "");
    // A multibyte letter with no white space around it comes back intact.
    EXPECT_EQ(util::trim("\xC3\xA9"), "\xC3\xA9");
}

// One lossy-decoding case; name labels the generated test.
struct LossyCase {
    const char* name;
    std::string input;
    std::string output;
};

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, OneReplacementPerMaximalInvalidSubpart) {
    const auto& c = GetParam();
    EXPECT_EQ(lossy(c.input), c.output);
    // The validity check must agree with lossy decoding: true exactly when no byte was replaced.
    EXPECT_EQ(valid(c.input), c.input == c.output);
}

// A truncated but well-formed prefix collapses into one replacement; E2 82 before 'a' gives one
// U+FFFD. A byte that cannot continue the sequence gets its own replacement: overlong E0 80 AF,
// surrogate ED A0 80 and F4 90 80 80 past the maximum give one per byte. Embedded NULs are valid
// and kept, and C3 C3 A9 replaces only the first C3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Lossy,
    ::testing::Values(
        LossyCase{"Ascii", "abc", "abc"}, LossyCase{"Empty", "", ""},
        LossyCase{"Nul", std::string("a\0b", 3), std::string("a\0b", 3)},
        LossyCase{"ValidMix", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        LossyCase{"LoneContinuation", "a\x80" "b", "a" + kFFFD + "b"},
        LossyCase{"TwoContinuations", "\x80\xBF", kFFFD + kFFFD},
        LossyCase{"TruncatedThreeByte", "\xE2\x82" "a", kFFFD + "a"},
        LossyCase{"TruncatedFourByteAtEnd", "\xF0\x9F\x98", kFFFD},
        LossyCase{"OverlongTwoByte", "\xC0\xAF", kFFFD + kFFFD},
        LossyCase{"OverlongThreeByte", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
        LossyCase{"Surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
        LossyCase{"AboveMax", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
        LossyCase{"F5Lead", "\xF5\x80", kFFFD + kFFFD},
        LossyCase{"FFByte", "\xFF" "a", kFFFD + "a"},
        LossyCase{"LeadThenLead", "\xC3\xC3\xA9", kFFFD + "\xC3\xA9"},
        LossyCase{"X15bMark", std::string("\xD4\0\0\0", 4), kFFFD + std::string(3, '\0')},
        // the classic sample: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64
        LossyCase{"UnicodeSample", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
                  "a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Valid, LongAsciiRunsWithOneBadByteAnywhere) {
    std::string text(100, 'x');
    EXPECT_TRUE(valid(text));
    // The single bad byte goes at the first and last byte and next to multiples of 8 (7, 8, 63),
    // so every one of these positions must be checked.
    for (std::size_t i : {0u, 7u, 8u, 63u, 99u}) {
        std::string bad = text;
        bad[i] = '\x80';
        EXPECT_FALSE(valid(bad)) << i;
    }
}

// pos advances by each encoded length, 1, 2, 3 and 4 bytes, ending at 10, the text's size.
TEST(NextScalar, DecodesEachLength) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::size_t pos = 0;
    EXPECT_EQ(util::next_scalar(text, pos), U'a');
    EXPECT_EQ(util::next_scalar(text, pos), U'\u00E9');
    EXPECT_EQ(util::next_scalar(text, pos), U'\u20AC');
    EXPECT_EQ(util::next_scalar(text, pos), U'\U0001F600');
    EXPECT_EQ(pos, text.size());
}

}  // namespace
