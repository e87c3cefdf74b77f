// Long ASCII-looking texts are read before they are decoded and normalised;
// whatever lies late in them must still give the result of the usual way.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "measurement/entry/parse_measurement.h"
#include "measurement/json/write.h"
#include "measurement/text/parse.h"

namespace {

using namespace std::string_literals;

// A table well past the head the entry looks at first.
std::string long_table() {
    std::string text = "# energy mu\n";
    for (int i = 0; i < 8000; ++i) text += std::to_string(8000 + i) + ".5 0.25\n";
    return text;
}

measurement::ReadResult<measurement::Measurement> read(const std::string& text) {
    return measurement::parse_measurement(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string document_of(const measurement::ReadResult<measurement::Measurement>& result) {
    if (!result) return "error: " + result.error().message;
    return measurement::json::document_json(*result);
}

// The reference: the plain-text reader given the normalised text.
std::string reference(const std::string& normalised) { return document_of(measurement::text::parse(normalised)); }

TEST(EntryRawText, LateBytesGiveTheResultOfTheUsualWay) {
    const std::string table = long_table();
    struct Case {
        std::string bytes;
        std::string normalised;
    };
    const Case cases[] = {
        {table, table},
        // Line ends only in the last rows, and in a trailer after the end marker.
        {table + "9.5 1.5\r\n9.75 1.5\r\n", table + "9.5 1.5\n9.75 1.5\n"},
        {table + "END\nnote\rlast", table + "END\nnote\nlast"},
        {table + "END\r\n", table + "END\n"},
        // The same far from either end.
        {table + "9.5 1.5\r\n" + table, table + "9.5 1.5\n" + table},
        {table + "# \xC3\xA9\n" + table, table + "# \xC3\xA9\n" + table},
        // Valid UTF-8 in a comment among the rows, and in a row comment.
        {table + "# \xC3\xA9t\xC3\xA9\n1.5 2.5\n", table + "# \xC3\xA9t\xC3\xA9\n1.5 2.5\n"},
        {table + "1.5 2.5 # \xC3\xA9\n", table + "1.5 2.5 # \xC3\xA9\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(document_of(read(c.bytes)), reference(c.normalised));
}

TEST(EntryRawText, LateBytesThatFailDecodingFailAsUsual) {
    const std::string table = long_table();
    EXPECT_EQ(document_of(read(table + "# a\0b\n"s)), "error: Unrecognized binary file (NUL bytes in text)");
    EXPECT_EQ(document_of(read(table + "# a\0b\n"s + table)), "error: Unrecognized binary file (NUL bytes in text)");
    EXPECT_EQ(document_of(read(table + "\xFF\n" + table)),
              "error: Unknown binary format or text encoding; expected UTF-8 or valid Shift-JIS");
    EXPECT_EQ(document_of(read(table + "1.5 2.5\n\xFF\n")),
              "error: Unknown binary format or text encoding; expected UTF-8 or valid Shift-JIS");
    // A Shift_JIS character late in a comment: decoded, with the legacy note last.
    const auto legacy = read(table + "# \x82\xA0\n");
    ASSERT_TRUE(legacy);
    ASSERT_FALSE(legacy->warnings.empty());
    EXPECT_EQ(legacy->warnings.back(), "Decoded legacy text as Shift-JIS; original bytes are unchanged.");
    EXPECT_EQ(legacy->scans.at(0).metadata.at("body_comments"), "[[8002,\"# \xE3\x81\x82\"]]");
    // In a header line past the head, where the header rules read it.
    std::string header;
    for (int i = 0; i < 12000; ++i) header += "# pad\n";
    const auto legacy_header = read(header + "# \x82\xA0 (eV): x\n" + table);
    ASSERT_TRUE(legacy_header) << legacy_header.error().message;
    EXPECT_EQ(legacy_header->scans.at(0).metadata.at("\xE3\x81\x82 (ev)"), "x");
    EXPECT_EQ(legacy_header->warnings.back(), "Decoded legacy text as Shift-JIS; original bytes are unchanged.");
}

TEST(EntryRawText, FailuresAndMultiScanTextsAreReadAsUsual) {
    const std::string table = long_table();
    const std::string bad = table + "1.5 x\n";
    EXPECT_EQ(document_of(read(bad)), reference(bad));
    const std::string scans = "#F f\n#S 1 a\n" + table + "#S 2 b\n" + table;
    EXPECT_EQ(document_of(read(scans)), reference(scans));
    const std::string crlf_scans = "#S 1 a\r\n" + table + "#S 2 b\r\n" + table;
    EXPECT_EQ(document_of(read(crlf_scans)), reference("#S 1 a\n" + table + "#S 2 b\n" + table));
}

}  // namespace
