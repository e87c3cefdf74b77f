#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gzip_fixture.h"
#include "measurement/entry/normalize.h"
#include "measurement/entry/shift_jis.h"
#include "measurement/entry/text_decoding.h"
#include "measurement/entry/utf16.h"

namespace {

using namespace std::string_literals;
using measurement::entry::DecodedText;
using measurement_test::bytes_of;

std::optional<std::string> as_string(const std::optional<measurement::entry::TextBuffer>& text) {
    if (!text) return std::nullopt;
    return std::string(text->view());
}

struct ShiftJisCase {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> utf8;
};

class ShiftJisTable : public ::testing::TestWithParam<ShiftJisCase> {};

TEST_P(ShiftJisTable, DecodesLikeBrowsers) {
    const auto& c = GetParam();
    EXPECT_EQ(as_string(measurement::entry::decode_shift_jis(c.bytes)), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Entry, ShiftJisTable,
    ::testing::Values(
        // Single bytes that are never characters.
        ShiftJisCase{{0xA0}, std::nullopt}, ShiftJisCase{{0xFD}, std::nullopt},
        ShiftJisCase{{0xFE}, std::nullopt}, ShiftJisCase{{0xFF}, std::nullopt},
        // 0x80 passes as U+0080; ASCII passes unchanged, backslash and tilde included.
        ShiftJisCase{{0x80}, "\xC2\x80"}, ShiftJisCase{{0x5C, 0x7E}, "\\~"},
        // Half-width katakana A1-DF is U+FF61-U+FF9F.
        ShiftJisCase{{0xA1}, "\xEF\xBD\xA1"}, ShiftJisCase{{0xDF}, "\xEF\xBE\x9F"},
        // User-defined rows map onto the private use area.
        ShiftJisCase{{0xF0, 0x40}, "\xEE\x80\x80"}, ShiftJisCase{{0xF9, 0xFC}, "\xEE\x9D\x97"},
        ShiftJisCase{{0x87, 0x40}, "\xE2\x91\xA0"},  // NEC row: U+2460
        ShiftJisCase{{0xFA, 0x40}, "\xE2\x85\xB0"},  // IBM extension: U+2170
        ShiftJisCase{{0xED, 0x40}, "\xE7\xBA\x8A"},  // NEC-selected IBM extension: U+7E8A
        ShiftJisCase{{0x81, 0x60}, "\xEF\xBD\x9E"},  // U+FF5E
        ShiftJisCase{{0x82, 0xA0}, "\xE3\x81\x82"},  // hiragana a
        // A lead byte at the end, a bad trail byte, an unmapped pair.
        ShiftJisCase{{0x41, 0x81}, std::nullopt}, ShiftJisCase{{0x81, 0x20}, std::nullopt},
        ShiftJisCase{{0x85, 0x40}, std::nullopt},
        ShiftJisCase{{0x8E, 0x8E, 0x97, 0xBF, 0x3A, 0x20, 0x43, 0x75, 0x94, 0x93},
                     "\xE8\xA9\xA6\xE6\x96\x99: Cu\xE7\xAE\x94"}));  // 試料: Cu箔

TEST(EntryUtf16, DecodesBothByteOrdersAndRefusesMalformedUnits) {
    auto decode_utf16 = [](const std::vector<std::uint8_t>& bytes, bool big_endian) {
        return as_string(measurement::entry::decode_utf16(bytes, big_endian));
    };
    const std::vector<std::uint8_t> le = {'a', 0, 0x3D, 0xD8, 0x00, 0xDE};  // "a" U+1F600
    const std::vector<std::uint8_t> be = {0, 'a', 0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(decode_utf16(le, false), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(decode_utf16(be, true), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(decode_utf16(std::vector<std::uint8_t>{'a', 0, 'b'}, false), std::nullopt);  // odd length
    EXPECT_EQ(decode_utf16(std::vector<std::uint8_t>{0x3D, 0xD8}, false), std::nullopt);   // high at end
    EXPECT_EQ(decode_utf16(std::vector<std::uint8_t>{0x3D, 0xD8, 'a', 0}, false), std::nullopt);
    EXPECT_EQ(decode_utf16(std::vector<std::uint8_t>{0x00, 0xDE}, false), std::nullopt);  // lone low
}

TEST(EntryDecoding, ValidUtf8IsAViewOfTheBytes) {
    const auto bytes = bytes_of("\xEF\xBB\xBF\xC3\x85 mu\n");
    DecodedText text;
    ASSERT_TRUE(measurement::entry::decode_text(bytes, text));
    EXPECT_FALSE(text.legacy);
    EXPECT_EQ(static_cast<const void*>(text.text.data()), static_cast<const void*>(bytes.data()));
    EXPECT_EQ(text.text.size(), bytes.size());
}

TEST(EntryDecoding, ByteOrderMarksChooseTheLegacyDecoding) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {{0xFF, 0xFE, 'a', 0, 0xE9, 0}, "a\xC3\xA9"},            // UTF-16LE
        {{0xFE, 0xFF, 0, 'a', 0, 0xE9}, "a\xC3\xA9"},            // UTF-16BE
        {{0xFF, 0xFE, 'a', 0, 'b'}, std::nullopt},               // mark plus odd length
        {{0xEF, 0xBB, 0xBF, 'a', 0xC3}, std::nullopt},           // UTF-8 mark before invalid UTF-8
        {{'a', 0x82, 0xA0}, "a\xE3\x81\x82"},                    // Shift_JIS
        {{0xC0, 0xAF}, "\xEF\xBE\x80\xEF\xBD\xAF"},          // overlong UTF-8 is katakana
        {{'a', 0xFF}, std::nullopt},                             // neither UTF-8 nor Shift_JIS
    };
    for (const auto& c : cases) {
        DecodedText text;
        const auto status = measurement::entry::decode_text(c.bytes, text);
        if (c.text) {
            ASSERT_TRUE(status);
            EXPECT_TRUE(text.legacy);
            EXPECT_EQ(text.text, *c.text);
        } else {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().message,
                      "Unknown binary format or text encoding; expected UTF-8 or valid Shift-JIS");
        }
    }
}

// Decodes and normalises `bytes`; the text, or the failure message.
std::string normalized(const std::vector<std::uint8_t>& bytes) {
    DecodedText text;
    if (auto s = measurement::entry::decode_text(bytes, text); !s) return "error: " + s.error().message;
    if (auto s = measurement::entry::normalize(text); !s) return "error: " + s.error().message;
    return std::string(text.text);
}

TEST(EntryNormalize, LineEndsMarksAndNul) {
    struct Case {
        std::string input, output;
    };
    const Case cases[] = {
        {"a\r\nb\rc", "a\nb\nc"},
        {"a\r\r\nb\r", "a\n\nb\n"},
        {"\r\n\r\n", "\n\n"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx\xEF\xBB\xBFy", "x\xEF\xBB\xBFy"},  // only the leading marks go
        {"\xEF\xBB\xBF\r\nx", "\nx"},
        {"a\0b"s, "error: Unrecognized binary file (NUL bytes in text)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalized(bytes_of(c.input)), c.output) << c.input;
    // Legacy text is normalised in its own buffer; a NUL there counts too.
    EXPECT_EQ(normalized({0xFF, 0xFE, 0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 'b', 0, '\r', 0}), "a\nb\n");
    EXPECT_EQ(normalized({0xFE, 0xFF, 0, 'a', 0, 0}), "error: Unrecognized binary file (NUL bytes in text)");
    // ASCII UTF-16LE without its mark is valid UTF-8 full of NULs.
    EXPECT_EQ(normalized({'a', 0, 'b', 0}), "error: Unrecognized binary file (NUL bytes in text)");
}

TEST(EntryNormalize, TextWithoutCarriageReturnStaysAView) {
    const auto bytes = bytes_of("\xEF\xBB\xBF" "a\nb\n");
    DecodedText text;
    ASSERT_TRUE(measurement::entry::decode_text(bytes, text));
    ASSERT_TRUE(measurement::entry::normalize(text));
    EXPECT_EQ(text.text, "a\nb\n");
    EXPECT_EQ(static_cast<const void*>(text.text.data()), static_cast<const void*>(bytes.data() + 3));
    EXPECT_TRUE(text.owned.empty());
}

}  // namespace
