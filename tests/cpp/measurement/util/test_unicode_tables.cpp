// Character properties and lower casing at the code points where a table
// built from the wrong property, version or rule would go wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "measurement/util/unicode.h"

using namespace measurement;

namespace {

struct PropertyCase {
    char32_t c;
    bool alphabetic;
    bool printable;
};

// Alphabetic is letters plus Nl plus Other_Alphabetic (marks, circled and
// squared letters); printable leaves out C*, Z* but the space, and
// Grapheme_Extend, which includes some spacing marks and a letter (U+FF9E)
// but not the emoji modifiers that extend a grapheme cluster all the same.
constexpr PropertyCase kProperties[] = {
    {U'A', true, true},        {U'1', false, true},       {U' ', false, true},       {0x7E, false, true},
    {0x00, false, false},      {0x7F, false, false},      {0x85, false, false},      {0xA0, false, false},
    {0xA1, false, true},       {0xAA, true, true},        {0xAD, false, false},      {0x02B0, true, true},
    {0x0300, false, false},    {0x0345, true, false},     {0x0378, false, false},    {0x0E31, true, false},
    {0x09BE, true, false},     {0x0903, true, true},      {0x2028, false, false},    {0x200C, false, false},
    {0x200D, false, false},    {0x2160, true, true},      {0x24B6, true, true},      {0x3000, false, false},
    {0x3400, true, true},      {0x4DBF, true, true},      {0x4DC0, false, true},     {0xD800, false, false},
    {0xE000, false, false},    {0xFF9E, true, false},     {0xFFFD, false, true},     {0xFFFE, false, false},
    {0x11F00, true, false},    {0x1E4D0, true, true},     {0x1E4EC, false, false},   {0x1F130, true, true},
    {0x1F3FB, false, true},   {0x1F600, false, true},    {0x31350, true, true},     {0x323AF, true, true},
    {0x323B0, false, false},   {0xE0020, false, false},   {0xE0100, false, false},   {0xE01EF, false, false},
    {0xE01F0, false, false},   {0x10FFFD, false, false},  {0x10FFFF, false, false},  {0x110000, false, false},
    {0xFFFFFFFF, false, false},
};

TEST(UnicodeProperties, TrickyCodePoints) {
    for (const auto& p : kProperties) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(p.c));
        EXPECT_EQ(util::is_alphabetic(p.c), p.alphabetic);
        EXPECT_EQ(util::is_printable(p.c), p.printable);
    }
}

struct LowerCase {
    const char* name;
    std::string input;
    std::string output;
};

void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.name; }

class ToLowerCases : public ::testing::TestWithParam<LowerCase> {};

TEST_P(ToLowerCases, MatchesFullMappingInContext) {
    EXPECT_EQ(util::to_lower(GetParam().input), GetParam().output);
}

// Σ U+03A3 is final ς U+03C2 after a cased letter and not before one, with
// case-ignorable characters in between skipped; otherwise σ U+03C3.
INSTANTIATE_TEST_SUITE_P(
    FinalSigma, ToLowerCases,
    ::testing::Values(
        LowerCase{"Alone", "\u03A3", "\u03C3"},
        LowerCase{"EndOfWord", "\u039F\u03A3", "\u03BF\u03C2"},
        LowerCase{"StartOfWord", "\u03A3\u039F", "\u03C3\u03BF"},
        LowerCase{"MidWord", "\u039F\u03A3\u039F", "\u03BF\u03C3\u03BF"},
        LowerCase{"BeforeSpace", "\u039F\u03A3 \u039F", "\u03BF\u03C2 \u03BF"},
        LowerCase{"AfterAsciiLetter", "A\u03A3", "a\u03C2"},
        LowerCase{"AfterDigit", "1\u03A3", "1\u03C3"},
        LowerCase{"ApostropheSkippedBefore", "A'\u03A3", "a'\u03C2"},
        LowerCase{"ApostropheSkippedAfter", "A\u03A3'A", "a\u03C3'a"},
        LowerCase{"TrailingApostrophe", "A\u03A3'", "a\u03C2'"},
        LowerCase{"SoftHyphenSkipped", "A\u00AD\u03A3", "a\u00AD\u03C2"},
        // U+0345 is cased and case-ignorable: ignorable wins
        LowerCase{"CasedIgnorableAloneBefore", "\u0345\u03A3", "\u0345\u03C3"},
        LowerCase{"CasedIgnorableAfter", "A\u03A3\u0345", "a\u03C2\u0345"},
        LowerCase{"TitlecaseBefore", "\u01C5\u03A3", "\u01C6\u03C2"},
        LowerCase{"LetterNumberBefore", "\u2160\u03A3", "\u2170\u03C2"},
        LowerCase{"SupplementaryCasedAfter", "A\u03A3\U00010400", "a\u03C3\U00010428"},
        LowerCase{"UncasedLetterBefore", "\u05D0\u03A3", "\u05D0\u03C3"},
        LowerCase{"TwoSigmas", "A\u03A3\u03A3", "a\u03C3\u03C2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ill-formed bytes are copied and end the context like the edge of the text.
INSTANTIATE_TEST_SUITE_P(
    IllFormed, ToLowerCases,
    ::testing::Values(
        LowerCase{"ContinuationBeforeSigma", "A\x80\u03A3", "a\x80\u03C3"},
        LowerCase{"InvalidByteAfterSigma", "A\u03A3\xFF" "A", "a\u03C2\xFF" "a"},
        LowerCase{"TruncatedLeadBeforeSigma", "A\xCE\u03A3", "a\xCE\u03C3"},
        LowerCase{"SigmaThenStrayContinuation", "A\u03A3\x80", "a\u03C2\x80"},
        LowerCase{"SurrogateKept", "A\xED\xA0\x80" "B", "a\xED\xA0\x80" "b"},
        LowerCase{"OverlongKept", "\xC0\xC1\xE0\x80\x80" "Z", "\xC0\xC1\xE0\x80\x80" "z"},
        LowerCase{"TruncatedAtEnd", "\u00C4\xF0\x9F", "\u00E4\xF0\x9F"},
        LowerCase{"LeadBeforeValid", "\xC3\u00C4", "\xC3\u00E4"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Mappings, ToLowerCases,
    ::testing::Values(
        LowerCase{"DottedCapitalI", "\u0130", "i\u0307"},
        LowerCase{"DottedCapitalIBetweenLetters", "I\u0130I", "ii\u0307i"},
        LowerCase{"DottedCapitalIBeforeSigma", "\u0130\u03A3", "i\u0307\u03C2"},
        LowerCase{"DotlessSmallIKept", "\u0131", "\u0131"},
        LowerCase{"CapitalSharpS", "\u1E9E", "\u00DF"},
        LowerCase{"SharpSKept", "\u00DF", "\u00DF"},
        LowerCase{"OhmSign", "\u2126", "\u03C9"},
        LowerCase{"TitlecaseDigraph", "\u01C5", "\u01C6"},
        LowerCase{"GreekWithProsgegrammeni", "\u1F88", "\u1F80"},
        LowerCase{"CircledLetter", "\u24B6", "\u24D0"},
        LowerCase{"Deseret", "\U00010400", "\U00010428"},
        LowerCase{"Vithkuqi", "\U00010570", "\U00010597"},
        LowerCase{"Adlam", "\U0001E900", "\U0001E922"},
        LowerCase{"CjkUnchanged", "\u4E2D\u6587", "\u4E2D\u6587"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
