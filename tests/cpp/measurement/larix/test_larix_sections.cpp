/*
 * Runs larix::parse on whole session texts and checks both what it keeps and where it stops. The
 * texts are built line by line with the lines helper. On success the measurement has format
 * "larix", no scans or datasets and a preserved-text warning. Its metadata holds the header, a
 * JSON array of command lines, a JSON array of symbol names in file order and the full original
 * text. On failure the message either names a line number or, for whole-file faults, starts with
 * "Larix format:". Each case expects exactly one message, so the tests also fix which check fires
 * first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larix_session_text.h"
#include "measurement/larix/parse.h"

using namespace measurement;
using larix_test::lines;

namespace {

// In both successful cases below this is the last warning; the count note, when present, comes
// before it.
constexpr std::string_view kPreservedNote =
    "Larix session configuration, commands and Python objects are preserved as text; no code or external source "
    "paths are evaluated.";
// Added when the declared count only matches the serialized symbols once _xasgroups is left out of
// the tally.
constexpr std::string_view kCountNote =
    "Larix symbol count excludes the writer-added _xasgroups index; all serialized symbols were retained.";

// A version line plus an empty Symbols section is the smallest accepted session: the header is
// just the version line and both JSON arrays come out as "[]".
TEST(LarixSections, EmptySessionKeepsItsText) {
    const std::string text = lines({"##LARIX: 1.0", "##<Symbols: count=0>", "##</Symbols>"});
    const auto m = larix::parse(text);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->format, "larix");
    EXPECT_TRUE(m->scans.empty());
    EXPECT_TRUE(m->datasets.empty());
    EXPECT_EQ(m->warnings, std::vector<std::string>{std::string(kPreservedNote)});
    EXPECT_EQ(m->metadata.at("larix.command_history"), "[]");
    EXPECT_EQ(m->metadata.at("larix.symbol_order"), "[]");
    // The input comes back unchanged, marker lines included.
    EXPECT_EQ(m->metadata.at("larix.session_text"), text);
    EXPECT_EQ(m->metadata.at("larix.header"), "##LARIX: 1.0");
}

// The header runs from the version line up to, but not including, the Session Commands marker, so
// it takes in the blank line, the whole CONFIG section and the loose line after it.
TEST(LarixSections, HeaderConfigurationAndHistory) {
    const std::string text = lines({
        "##LARIX: 1.0 Larch Session File",
        "##Date Saved: today",
        "",
        "##<CONFIG>",
        "##Python Version: 3.11",
        "plain line",
        "##</CONFIG>",
        "after config",
        "##<Session Commands>",
        "x = 1",
        "##<Symbols: count=5>",
        "##<CONFIG>",
        "say \"hi\"\t",
        "##</Session Commands>",
        "##<Symbols: count=+2>",
        "<:a:>",
        "1",
        "<:b c:>",
        "\"text\"",
        "##</Symbols>",
        "",
        " \t\u3000",
        "",
    });
    const auto m = larix::parse(text);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->metadata.at("larix.header"),
              "##LARIX: 1.0 Larch Session File\n##Date Saved: today\n\n##<CONFIG>\n##Python Version: 3.11\n"
              "plain line\n##</CONFIG>\nafter config");
    // Each command becomes one JSON string. Marker-like lines inside the command section stay
    // plain commands until the section's own closing marker, the quote is escaped and the trailing
    // tab is written as \t.
    EXPECT_EQ(m->metadata.at("larix.command_history"),
              R"(["x = 1","##<Symbols: count=5>","##<CONFIG>","say \"hi\"\t"])");
    EXPECT_EQ(m->metadata.at("larix.symbol_order"), R"(["a","b c"])");
}

// Only version 1.0 is accepted, with a separator after the colon. Leading and trailing whitespace
// and extra words after the version are tolerated, while "1.00", "##LARIX:1.0" and a bare
// "##LARIX:" are rejected.
TEST(LarixSections, VersionLine) {
    const struct {
        std::string_view first;
        bool ok;
    } cases[] = {
        {"##LARIX: 1.0", true},         {"##LARIX: 1.0 extra", true},   {"##LARIX:\xE2\x80\x83" "1.0", true},
        {"  ##LARIX:   1.0  ", true},   {"##LARIX: 1.00", false},        {"##LARIX:1.0", false},
        {"##LARIX:", false},            {"", false},                     {"##LARIX: 1.0\xC2\xA0", true},
    };
    for (const auto& c : cases) {
        const auto m = larix::parse(lines({c.first, "##<Symbols: count=0>", "##</Symbols>"}));
        EXPECT_EQ(m.has_value(), c.ok) << c.first;
        // Every rejected version line gets the same message, whatever else is on the line.
        if (!c.ok) {
            EXPECT_EQ(m.error().message, "Larix format: unsupported session version; expected 1.0") << c.first;
        }
    }
    // Empty input fails the version check rather than the Symbols check, so the version line is
    // checked first.
    const auto empty = larix::parse("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "Larix format: unsupported session version; expected 1.0");
}

TEST(LarixSections, StructureFailuresNameTheLine) {
    const struct {
        std::string text;
        std::string_view message;
    } cases[] = {
        {lines({"##LARIX: 1.0", "##<Symbols: count=>", "##</Symbols>"}), "Larix line 2: invalid symbol count"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=-1>", "##</Symbols>"}), "Larix line 2: invalid symbol count"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=18446744073709551616>", "##</Symbols>"}),
         "Larix line 2: invalid symbol count"},
        {lines({"##LARIX: 1.0", "##<Symbols: count= 1>", "##</Symbols>"}), "Larix line 2: invalid symbol count"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=0", "##</Symbols>"}), "Larix line 2: unexpected section marker"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=", "##</Symbols>"}), "Larix line 2: unexpected section marker"},
        {lines({"##LARIX: 1.0", "##<CONFIG> ", "##</CONFIG>"}), "Larix line 2: unexpected section marker"},
        {lines({"##LARIX: 1.0", "##<", "##</Symbols>"}), "Larix line 2: unexpected section marker"},
        {lines({"##LARIX: 1.0", "##<CONFIG>", "a", "##</CONFIG> ", "##</CONFIG>"}), "Larix line 4: unclosed CONFIG section"},
        {lines({"##LARIX: 1.0", "##<CONFIG>", "##</CONFIG>", "##<CONFIG>"}), "Larix line 4: duplicate CONFIG section"},
        {lines({"##LARIX: 1.0", "##<Session Commands>", "##</Session Commands>", "##<Session Commands>"}),
         "Larix line 4: duplicate command history section"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=2>", "<:a:>", "1", "", "<:b:>", "2", "##</Symbols>"}),
         "Larix line 5: expected a symbol marker or section ending"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=1>", "<::>", "1", "##</Symbols>"}),
         "Larix line 3: expected a symbol marker or section ending"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=2>", "<:a:>", "1", "<:a:>", "2", "##</Symbols>"}),
         "Larix line 5: duplicate symbol identifier"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=1>", "<:a:>"}), "Larix line 3: missing symbol JSON"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=0>", "##</Symbols>", "", "x"}),
         "Larix line 5: content after Symbols section"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=0>"}), "Larix format: missing complete Symbols section"},
        {lines({"##LARIX: 1.0", "header only"}), "Larix format: missing complete Symbols section"},
        {lines({"##LARIX: 1.0", "##<CONFIG>", "x"}), "Larix format: missing complete Symbols section"},
        {lines({"##LARIX: 1.0", "##<Session Commands>", "##<Symbols: count=0>", "##</Symbols>"}),
         "Larix format: missing complete Symbols section"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=2>", "<:a:>", "1", "<:b:>", "2", "<:c:>", "3", "##</Symbols>"}),
         "Larix format: declared symbol count disagrees with serialized symbols"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=3>", "<:a:>", "1", "<:b:>", "2", "##</Symbols>"}),
         "Larix format: declared symbol count disagrees with serialized symbols"},
        {lines({"##LARIX: 1.0", "##<Symbols: count=0>", "<:_xasgroups:>", "{}", "<:b:>", "2", "##</Symbols>"}),
         "Larix format: declared symbol count disagrees with serialized symbols"},
    };
    // The count is rejected when it is empty, negative, has a leading space or overflows;
    // 18446744073709551616 is one past the largest 64-bit unsigned value. A marker missing its
    // closing > or carrying a trailing space is an unexpected marker. A Session Commands section
    // left open takes in the Symbols markers, so the file ends without a complete Symbols section.
    for (const auto& c : cases) {
        const auto m = larix::parse(c.text);
        // With count=0 and two symbols, one of them _xasgroups, leaving the index out still gives
        // 1, so the count disagrees either way.
        ASSERT_FALSE(m) << c.text;
        EXPECT_EQ(m.error().message, c.message) << c.text;
    }
}

TEST(LarixSections, SymbolNamesAndLineEndings) {
    // "<:a:>" names a; spaces belong to the name; CR before LF ends the line.
    const auto m = larix::parse("##LARIX: 1.0\r\n##<Symbols: count=2>\r\n<:a:>\r\n1\r\n<: x :>\r\n2\r\n##</Symbols>\r\n");
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->metadata.at("larix.symbol_order"), R"(["a"," x "])");
    // With no command section the header stops at the Symbols marker, and the CR of the CR LF
    // ending is not part of it.
    EXPECT_EQ(m->metadata.at("larix.header"), "##LARIX: 1.0");
}

// Three symbols against count=2 pass because _xasgroups may be left out of the count. The symbol
// still keeps its place in symbol_order, and the count note is placed ahead of the preserved-text
// note.
TEST(LarixSections, CountMayLeaveOutTheGroupIndex) {
    const auto m = larix::parse(lines({"##LARIX: 1.0", "##<Symbols: count=2>", "<:a:>", "1", "<:_xasgroups:>", "{}",
                                       "<:b:>", "2", "##</Symbols>"}));
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->warnings, (std::vector<std::string>{std::string(kCountNote), std::string(kPreservedNote)}));
    EXPECT_EQ(m->metadata.at("larix.symbol_order"), R"(["a","_xasgroups","b"])");
}

TEST(LarixSections, SymbolJsonFailuresNameTheSymbol) {
    const struct {
        std::string_view json;
        std::string_view prefix;
    } cases[] = {
        {R"({"k": 1, "k": 2})", "Larix symbol s: invalid JSON: duplicate object key \"k\" at line 1 column "},
        {R"({"a": {"k\n": 1, "k\n": 2}})", "Larix symbol s: invalid JSON: duplicate object key \"k\\n\" at line 1 column "},
        {"[1, aNaN]", "Larix symbol s: invalid JSON: "},
        {"[1, 2NaN]", "Larix symbol s: invalid JSON: "},
        {"[1] 2", "Larix symbol s: invalid JSON: "},
        {"", "Larix symbol s: invalid JSON: "},
    };
    // Only the prefix is compared because the column differs per case. The nested duplicate key
    // appears in the message with its newline written as the escape \n.
    for (const auto& c : cases) {
        const auto m = larix::parse(lines({"##LARIX: 1.0", "##<Symbols: count=1>", "<:s:>", c.json, "##</Symbols>"}));
        ASSERT_FALSE(m) << c.json;
        EXPECT_TRUE(m.error().message.starts_with(c.prefix)) << m.error().message;
        EXPECT_NE(m.error().message.find(" at line 1 column "), std::string::npos) << m.error().message;
    }
    // The same key in two different objects is fine.
    const auto ok = larix::parse(
        lines({"##LARIX: 1.0", "##<Symbols: count=1>", "<:s:>", R"({"k": {"k": 1}, "j": {"k": 2}})", "##</Symbols>"}));
    EXPECT_TRUE(ok) << ok.error().message;
}

}  // namespace
