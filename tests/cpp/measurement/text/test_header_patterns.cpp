// Numbers inside free text, heading units, label-line splits and the
// header-line patterns (Unicode white space and digits included).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "measurement/text/label_unit.h"
#include "measurement/text/labels.h"
#include "measurement/text/numbers_in.h"
#include "measurement/text/patterns.h"

using namespace measurement::text;

namespace {

struct NumbersInCase {
    const char* text;
    std::vector<double> values;
};

class NumbersIn : public ::testing::TestWithParam<NumbersInCase> {};

// numbers_in returns every match in text order.
TEST_P(NumbersIn, FindsEveryNumberInOrder) { EXPECT_EQ(numbers_in(GetParam().text), GetParam().values); }

// "2.5D-1" takes D as an exponent marker, giving 0.25. A sign or point alone is no number, while
// signs, a leading point and a trailing point are all allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumbersIn,
    ::testing::Values(NumbersInCase{"D= 3.1355 A", {3.1355}}, NumbersInCase{"mono 2.5D-1 deg", {0.25}},
                      NumbersInCase{"no digits", {}}, NumbersInCase{"a-b", {}},
                      NumbersInCase{"x=-1.5e3, y=+.5 z=7.", {-1500.0, 0.5, 7.0}},
                      // "e" with no exponent digits stays outside the match
                      NumbersInCase{"3e units", {3.0}},
                      // Arabic-Indic digits match the pattern but are not numbers
                      NumbersInCase{"\xD9\xA3\xD9\xA4 and 12", {12.0}}));

struct LabelCase {
    const char* heading;
    const char* name;
    const char* unit;  // nullptr: none
};

class LabelUnit : public ::testing::TestWithParam<LabelCase> {};

// A unit is split off when it comes in parentheses, in brackets, after an underscore or after a
// space; the rest becomes the name.
TEST_P(LabelUnit, SplitsKnownSuffixes) {
    const NameUnit got = label_unit(GetParam().heading);
    EXPECT_EQ(got.name, GetParam().name);
    if (GetParam().unit == nullptr) {
        EXPECT_FALSE(got.unit.has_value());
    } else {
        EXPECT_EQ(got.unit, std::string(GetParam().unit));
    }
}

// Matching is case-sensitive and anchored at the end: "KEV" or a trailing space leaves the heading
// whole. "counts" and "detectors" are not split either, even though "Time s" splits at its blank.
INSTANTIATE_TEST_SUITE_P(Cases, LabelUnit,
                         ::testing::Values(LabelCase{"Energy (keV)", "Energy", "keV"}, LabelCase{"I0_cps", "I0", "cps"},
                                           LabelCase{"Time s", "Time", "s"}, LabelCase{"E(eV)", "E", "eV"},
                                           LabelCase{"(s)", "", "s"}, LabelCase{"angle[deg]", "angle", "deg"},
                                           LabelCase{"Energy (KEV)", "Energy (KEV)", nullptr},
                                           LabelCase{"Energy (eV) ", "Energy (eV) ", nullptr},
                                           LabelCase{"counts", "counts", nullptr},
                                           LabelCase{"detectors", "detectors", nullptr},
                                           // "keV" is tried before "eV"
                                           LabelCase{"E_keV", "E", "keV"}));

std::vector<std::string> as_strings(const std::optional<std::vector<std::string_view>>& views) {
    return views ? std::vector<std::string>(views->begin(), views->end()) : std::vector<std::string>{"<none>"};
}

TEST(SplitNames, TriesCommasTabsSpaceRunsThenWhiteSpace) {
    using V = std::vector<std::string>;
    // The result must have exactly the requested number of pieces. Commas are tried first, with
    // pieces trimmed, then tabs, then runs of blanks, then any white space.
    EXPECT_EQ(as_strings(split_names("Energy, I0 , It", 3)), (V{"Energy", "I0", "It"}));
    EXPECT_EQ(as_strings(split_names("Energy\tI 0\tIt", 3)), (V{"Energy", "I 0", "It"}));
    EXPECT_EQ(as_strings(split_names("Energy (eV)  I0  It", 3)), (V{"Energy (eV)", "I0", "It"}));
    // In these cases leading "L" tokens are dropped before the names are counted.
    EXPECT_EQ(as_strings(split_names("L Energy I0 It", 3)), (V{"Energy", "I0", "It"}));
    EXPECT_EQ(as_strings(split_names("L L a b", 2)), (V{"a", "b"}));
    // A piece that is a number, or holds no letter, disqualifies the split.
    EXPECT_EQ(as_strings(split_names("energy 1 it", 3)), (V{"<none>"}));
    EXPECT_EQ(as_strings(split_names("energy nan it", 3)), (V{"<none>"}));
    EXPECT_EQ(as_strings(split_names("energy -- it", 3)), (V{"<none>"}));
    // Letters outside ASCII count as alphabetic.
    EXPECT_EQ(as_strings(split_names("\xCE\xBD \xC3\xA9", 2)), (V{"\xCE\xBD", "\xC3\xA9"}));
    // Three single-blank pieces for a request of two fail rather than merge.
    EXPECT_EQ(as_strings(split_names("a b c", 2)), (V{"<none>"}));
}

TEST(SplitNames, MongolianVowelSeparatorIsNoWhiteSpace) {
    // U+180E joins "a" and "b" into one label; U+2003 (em space) separates.
    EXPECT_EQ(as_strings(split_names("a\xE1\xA0\x8E" "b c", 2)),
              (std::vector<std::string>{"a\xE1\xA0\x8E" "b", "c"}));
    // The two em spaces form a run, so the split at runs yields "a" and "b c" before single blanks
    // are tried.
    EXPECT_EQ(as_strings(split_names("a\xE2\x80\x83\xE2\x80\x83" "b c", 2)),
              (std::vector<std::string>{"a", "b c"}));
    std::vector<std::string_view> pieces;
    // The two separator characters are not white space, so the text stays one piece.
    patterns::split_at_spaces("a\xE1\xA0\x8E\xE1\xA0\x8E" "b", pieces);
    EXPECT_EQ(pieces.size(), 1u);
}

TEST(HeaderPatterns, ColumnDeclarations) {
    // "COLUMN" matches in any case and blanks around the colon are allowed. The number comes back
    // as its digits and the rest comes back trimmed.
    auto declared = patterns::declared_column("COLUMN.12 :  energy eV");
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->number, "12");
    EXPECT_EQ(declared->rest, "energy eV");
    // The number must be digits, and the line must start with the keyword.
    EXPECT_FALSE(patterns::declared_column("Column.x: energy"));
    EXPECT_FALSE(patterns::declared_column(" Column.1: energy"));
    // Any decimal digit matches; the conversion rejects it later.
    declared = patterns::declared_column("Column.\xD9\xA1: e");
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->number, "\xD9\xA1");

    // A fio column needs a capitalised "Col", a number, a name and a trailing type word. Without
    // the type, or with lower-case "col", it fails.
    auto fio = patterns::fio_column("Col 2 ion1 DOUBLE");
    ASSERT_TRUE(fio);
    EXPECT_EQ(fio->number, "2");
    EXPECT_EQ(fio->name, "ion1");
    EXPECT_FALSE(patterns::fio_column("Col 2 ion1"));
    EXPECT_FALSE(patterns::fio_column("col 2 ion1 DOUBLE"));
}

TEST(HeaderPatterns, EnumeratedHeadingsMatchLeftToRight) {
    std::vector<std::pair<std::string_view, std::string_view>> found;
    // The blank run after "energy" ends the first match, so "2)" has no
    // white space of its own left before it; "3)" does.
    patterns::enumerated_columns("1) energy  2) i0  3) it", found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].first, "1");
    EXPECT_EQ(found[0].second, "energy");
    EXPECT_EQ(found[1].first, "3");
    EXPECT_EQ(found[1].second, "it");
    // Here "x" and "y" supply white space before "2)" and "3)", so all three match, and a name may
    // hold an inner blank ("i0 ref").
    patterns::enumerated_columns("1) energy  x 2) i0 ref  y 3) it", found);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1].second, "i0 ref");
    EXPECT_EQ(found[2].second, "it");
}

TEST(HeaderPatterns, LongLinesAndManyThreads) {
    std::string line;
    // 200000 copies of the 8-character unit make a 1.6-million-character line with one match per
    // copy.
    for (int i = 0; i < 200000; ++i) line += "1) a  x ";
    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(4);
    // Four threads scan the same line at once. Each has its own result vector and count slot, so
    // only the read-only line is shared.
    for (std::size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<std::string_view, std::string_view>> found;
            patterns::enumerated_columns(line, found);
            counts[t] = found.size();
        });
    }
    for (auto& thread : threads) thread.join();
    for (const std::size_t count : counts) EXPECT_EQ(count, 200000u);
    // A single name of 12 million characters must be matched whole.
    const std::string long_name = "1) " + std::string(12'000'000, 'a');
    std::vector<std::pair<std::string_view, std::string_view>> found;
    patterns::enumerated_columns(long_name, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].second.size(), 12'000'000u);
}

}  // namespace
