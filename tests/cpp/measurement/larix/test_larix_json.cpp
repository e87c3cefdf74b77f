/*
 * Tests the Larix JSON reader. It first rewrites the bare words NaN, Infinity and -Infinity as
 * quoted strings, then parses the result under a SessionCounters budget shared across calls. The
 * rewrite leaves string contents and words joined to other characters untouched, and a randomised
 * test compares it with a byte-by-byte reference. Parse errors carry a context label and positions
 * in the text as written. Duplicate keys and deep nesting are refused, and so is any value that
 * would take the count past kMaxParsedValues.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "measurement/larix/json.h"

using namespace measurement::larix;

namespace {

// A word is quoted only when it stands whole: it must start the text or follow a delimiter, and
// end the text or precede one, so NaNx, xNaN, 1NaN and -NaN stay as written.
TEST(LarixJson, BareWordsBecomeStrings) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"[NaN, -Infinity]", R"(["NaN", "-Infinity"])"},
        {"[1,NaN,Infinity]", R"([1,"NaN","Infinity"])"},
        {R"({"a":NaN})", R"({"a":"NaN"})"},
        {"NaN", R"("NaN")"},
        {"\tInfinity\n", "\t\"Infinity\"\n"},
        {R"(["NaN", "a\"NaN", "\\", NaN])", R"(["NaN", "a\"NaN", "\\", "NaN"])"},
        {"[NaNx, xNaN, 1NaN, -NaN, --Infinity, Infinityy]", "[NaNx, xNaN, 1NaN, -NaN, --Infinity, Infinityy]"},
        {"[NaN]NaN", R"(["NaN"]"NaN")"},
        // A minus sign begins a word only before "Infinity", and only after a delimiter.
        {"-Infinity", R"("-Infinity")"},
        {"[x-Infinity, -Infinityx, -Infinity-Infinity, -1e-5,-Infinity]",
         R"([x-Infinity, -Infinityx, -Infinity-Infinity, -1e-5,"-Infinity"])"},
        // Longer than a scanning step: words and quotes past the first eight bytes.
        {R"(["0123456789 NaN \" NaN", NaN, Infinity, "x\\", -Infinity])",
         R"(["0123456789 NaN \" NaN", "NaN", "Infinity", "x\\", "-Infinity"])"},
        {"[1.0, 2.0, 3.0, 4.0, 5.0, NaN, 6.0, -7.0, -Infinity]",
         R"([1.0, 2.0, 3.0, 4.0, 5.0, "NaN", 6.0, -7.0, "-Infinity"])"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::quote_bare_words(c.in), c.out) << c.in;
}

// Random texts of words, strings with escapes, numbers and delimiters, at
// every offset of the scanning steps: the same as a byte-by-byte reading.
TEST(LarixJson, BareWordsInRandomTextsAsReadByteByByte) {
    // The delimiters are the JSON whitespace bytes plus the structural characters.
    const auto delimiter = [](char c) { return std::string_view("\t\n\f\r ,:[]{}").find(c) != std::string_view::npos; };
    // Reads one byte at a time. Inside a string a backslash copies the following byte too, so an
    // escaped quote never ends the string. Outside strings the three words are tried at each word
    // start, -Infinity before Infinity.
    const auto reference = [&](std::string_view text) {
        std::string out;
        bool in_string = false;
        for (std::size_t i = 0; i < text.size();) {
            const char c = text[i];
            if (in_string) {
                // A backslash in the last byte is copied alone, so the index never steps past the
                // end.
                const std::size_t n = (c == '\\' && i + 1 < text.size()) ? 2 : 1;
                out.append(text.substr(i, n));
                in_string = c != '"';
                i += n;
                continue;
            }
            std::size_t length = 0;
            if (i == 0 || delimiter(text[i - 1])) {
                for (const std::string_view word : {"-Infinity", "Infinity", "NaN"}) {
                    const std::size_t end = i + word.size();
                    if (text.substr(i, word.size()) == word && (end == text.size() || delimiter(text[end]))) {
                        length = word.size();
                        break;
                    }
                }
            }
            if (length > 0) {
                out.append("\"").append(text.substr(i, length)).append("\"");
                i += length;
            } else {
                in_string = c == '"';
                out.push_back(c);
                ++i;
            }
        }
        return out;
    };
    // The pieces mix whole words, near misses, escaped quotes, a lone minus and long runs, so
    // words and quotes fall at varied offsets within the scanning steps.
    const std::string_view pieces[] = {"NaN", "-Infinity", "Infinity", "\"a\\\"NaN\"", "\"\\\\\"", "1.5", "-2e-5",
                                       "NaNx", "xNaN", "-NaN", "--Infinity", "I", "N", "-", ",", " ", "[", "]", "{", "}",
                                       ":", "\"k\"", "0123456789", "\"0123456789abcdefghij\""};
    // The fixed seed makes every run test the same 20,000 texts of 1 to 40 pieces.
    std::mt19937 random(3);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
        ASSERT_EQ(json::quote_bare_words(text), reference(text)) << text;
    }
}

TEST(LarixJson, ParsesTheWordsAsStrings) {
    SessionCounters counters;
    const auto v = json::parse("[1, NaN, Infinity]", "symbol s", counters);
    ASSERT_TRUE(v) << v.error().message;
    const auto& a = *v->array();
    ASSERT_EQ(a.size(), 3u);
    // The unsigned integer 1 is held as std::uint64_t.
    EXPECT_EQ(std::get<std::uint64_t>(a[0].data), 1u);
    EXPECT_EQ(*a[1].string(), "NaN");
    EXPECT_EQ(*a[2].string(), "Infinity");
    // Every value counts, the array plus its three elements, giving 4.
    EXPECT_EQ(counters.parsed_values, 4u);
    const auto whole = json::parse("NaN", "symbol s", counters);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole->string(), "NaN");
}

TEST(LarixJson, PositionsReferToTheTextAsWritten) {
    // Quoting the two words moves "x" from column 12 to 16 of the parsed text.
    SessionCounters counters;
    const auto v = json::parse("[NaN, NaN, x]", "symbol s", counters);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().message.starts_with("Larix symbol s: invalid JSON: ")) << v.error().message;
    EXPECT_TRUE(v.error().message.ends_with(" at line 1 column 12")) << v.error().message;
    // A duplicate key is refused even when the first value was a rewritten word.
    const auto duplicate = json::parse(R"({"a": NaN, "a": 1})", "symbol s", counters);
    ASSERT_FALSE(duplicate);
    EXPECT_TRUE(duplicate.error().message.starts_with("Larix symbol s: invalid JSON: duplicate object key \"a\" at line 1 column "))
        << duplicate.error().message;
}

// The counter carries across calls. Starting three below the cap, "[1, 2]" adds three values and
// reaches it exactly, and the next value fails with the limit message naming the new symbol.
TEST(LarixJson, ParseCapIsSharedAndHasItsOwnMessage) {
    SessionCounters counters;
    counters.parsed_values = kMaxParsedValues - 3;
    ASSERT_TRUE(json::parse("[1, 2]", "symbol a", counters));
    EXPECT_EQ(counters.parsed_values, kMaxParsedValues);
    const auto over = json::parse("0", "symbol b", counters);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "Larix symbol b: JSON values exceed the 33554432-value parse limit");
}

// 127 nested arrays parse; 128 go past the reader's depth limit and fail as invalid JSON.
TEST(LarixJson, NestingBeyondTheReaderLimitFails) {
    SessionCounters counters;
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(json::parse(ok, "symbol s", counters));
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    const auto v = json::parse(deep, "symbol s", counters);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().message.starts_with("Larix symbol s: invalid JSON: ")) << v.error().message;
}

}  // namespace
