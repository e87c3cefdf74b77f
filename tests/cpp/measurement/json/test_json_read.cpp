/*
 * Checks that read() maps each number literal to an unsigned, signed or floating alternative, and
 * that objects are ordered by key bytes, with a repeated key either kept last or refused. It also
 * checks the depth and value-count limits, surrogate escapes, and the text, line and column of
 * each syntax error. read_events is then checked for event end offsets, for the sign of minus
 * zero, and for keeping the events that came before a fault. The helpers parsed and failure wrap
 * read() and record a test failure when the outcome is the opposite one, so a test keeps running
 * after a wrong result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "measurement/json/events.h"
#include "measurement/json/read.h"

using namespace measurement::json;

namespace {

// On an unexpected failure the error message goes into the test log, and a null Value is returned
// so the caller can go on without calling value() on an error.
Value parsed(std::string_view text, const ReadOptions& options = {}) {
    auto result = read(text, options);
    EXPECT_TRUE(result.has_value()) << text << ": " << (result ? "" : result.error().message);
    return result ? std::move(result).value() : Value{nullptr};
}

// An unexpected success gives an empty string, so any comparison with an expected message fails
// visibly.
std::string failure(std::string_view text, const ReadOptions& options = {}) {
    auto result = read(text, options);
    EXPECT_FALSE(result.has_value()) << text;
    return result ? std::string() : result.error().message;
}

// For example, nested(2) is "[[]]", whose innermost array sits at depth 2.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// Integers without sign fill uint64 up to 2^64-1, and the next one up becomes a double. Negative
// integers fill int64 down to INT64_MIN, and the next one down becomes a double. A fraction or
// exponent always gives a double, as with 3.0.
TEST(JsonRead, NumberKinds) {
    EXPECT_EQ(std::get<std::uint64_t>(parsed("0").data), 0u);
    EXPECT_EQ(std::get<std::uint64_t>(parsed("18446744073709551615").data), 18446744073709551615ull);
    EXPECT_EQ(std::get<double>(parsed("18446744073709551616").data), 18446744073709551616.0);
    EXPECT_EQ(std::get<std::int64_t>(parsed("-1").data), -1);
    EXPECT_EQ(std::get<std::int64_t>(parsed("-9223372036854775808").data), INT64_MIN);
    EXPECT_EQ(std::get<double>(parsed("-9223372036854775809").data), -9223372036854775809.0);
    EXPECT_EQ(std::get<double>(parsed("1.5").data), 1.5);
    EXPECT_EQ(std::get<double>(parsed("1e2").data), 100.0);
    EXPECT_EQ(std::get<double>(parsed("3.0").data), 3.0);
    // A literal without fraction or exponent is an integer, so "-0" is zero;
    // with a fraction or an exponent it is the negative float zero.
    for (const char* text : {"-0", "[-0]", "{\"a\":-0}", " -0 "}) {
        Value v = parsed(text);
        // Each pass steps into the first element or member, so the bare, array and object forms
        // all reach the same scalar leaf.
        while (v.array() || v.object()) {
            Value inner = v.array() ? v.array()->front() : v.object()->front().value;
            v = std::move(inner);
        }
        // The integer minus zero lands in the uint64 alternative, not in int64.
        EXPECT_EQ(std::get<std::uint64_t>(v.data), 0u) << text;
    }
    // "-1e-400" underflows to a signed zero instead of giving the out-of-range error that "1e400"
    // gets.
    for (const char* text : {"-0.0", "-0e3", "-0E-0", "[-0.0]", "-1e-400"}) {
        Value v = parsed(text);
        if (v.array()) v = Value{v.array()->front()};
        const double negative_zero = std::get<double>(v.data);
        EXPECT_TRUE(negative_zero == 0.0 && std::signbit(negative_zero)) << text;
    }
    // Kinds inside containers, and a text mentioning "-0" in a string.
    const Value mixed = parsed("[0, -5, 2.5, 9223372036854775808, \"x-0\"]");
    EXPECT_EQ(std::get<std::uint64_t>((*mixed.array())[0].data), 0u);
    EXPECT_EQ(std::get<std::int64_t>((*mixed.array())[1].data), -5);
    EXPECT_EQ(std::get<double>((*mixed.array())[2].data), 2.5);
    // 2^63 is past INT64_MAX but not negative, so it stays unsigned.
    EXPECT_EQ(std::get<std::uint64_t>((*mixed.array())[3].data), 9223372036854775808ull);
    EXPECT_EQ(*(*mixed.array())[4].string(), "x-0");
}

// Bytes order the keys: "B" (0x42) before "a" (0x61) before "b", and the key starting with 0xC3
// comes last. Under the default options the later "b" replaces the earlier one, so four members
// remain and "b" holds 4.
TEST(JsonRead, ObjectsInKeyByteOrderAndLastRepeatWins) {
    const Value v = parsed(" {\"b\":1,\"B\":2,\"a\":3,\"b\":4,\"\xc3\xa9\":5}\n");
    const Object& members = *v.object();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].key, "B");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "b");
    EXPECT_EQ(members[3].key, "\xc3\xa9");
    EXPECT_EQ(std::get<std::uint64_t>(v.find("b")->data), 4u);
    EXPECT_EQ(v.find("c"), nullptr);
    double x = 0;
    // number() writes the unsigned 3 into x as a double and reports success.
    EXPECT_TRUE(v.find("a")->number(x));
    EXPECT_EQ(x, 3.0);
}

// Column 15 is the closing quote of the second "k" inside the inner object. The error carries the
// key and the kind as well as the message.
TEST(JsonRead, RejectedRepeatAtAnyDepthIsReportedAtTheKey) {
    const ReadOptions reject{DuplicateKeys::Reject};
    auto result = read("{\"o\":{\"k\":1,\"k\":2}}", reject);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::DuplicateKey);
    EXPECT_EQ(result.error().key, "k");
    EXPECT_EQ(result.error().message, "duplicate object key \"k\" at line 1 column 15");
    // The same key in two objects is no repeat; neither is a long object of distinct keys.
    parsed("[{\"x\":1},{\"x\":{\"x\":2}}]", reject);
    std::string wide = "{";
    for (int i = 0; i < 100; ++i) wide += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    parsed(wide + "}", reject);
    // The position depends on the length of the text, so only the message prefix naming the key is
    // compared.
    EXPECT_EQ(failure(wide + ",\"77\":1}", reject).substr(0, 26), "duplicate object key \"77\" ");
}

// kMaxDepth levels are accepted. The error points at the next '[', which is byte kMaxDepth+1 of
// the line.
TEST(JsonRead, NestingStopsAtTheLevelPastTheLimit) {
    parsed(nested(kMaxDepth));
    auto result = read(nested(kMaxDepth + 1));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::Depth);
    EXPECT_EQ(result.error().column, kMaxDepth + 1);
    // A deep hostile text stops at the limit instead of exhausting the stack.
    EXPECT_EQ(read(std::string(1000000, '[')).error().kind, ErrorKind::Depth);
}

// The array itself counts as a value, so "[1,2,3]" holds four values. With a cap of 3 the third
// element, the '3' at column 6, is refused.
TEST(JsonRead, ValueCounterStopsTheParse) {
    ReadOptions capped;
    capped.max_values = 4;
    parsed("[1,2,3]", capped);
    capped.max_values = 3;
    auto result = read("[1,2,3]", capped);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::ValueLimit);
    EXPECT_EQ(result.error().column, 6u);
}

TEST(JsonRead, SurrogateEscapes) {
    EXPECT_EQ(*parsed("\"\\ud83d\\ude00\"").string(), "\xf0\x9f\x98\x80");
    EXPECT_EQ(failure("\"\\ud800\""), "lone surrogate in a \\u escape at line 1 column 8");
    EXPECT_EQ(failure("\"\\udc00\""), "lone surrogate in a \\u escape at line 1 column 7");
    EXPECT_EQ(failure("\"\\ud800\\u0041\""), "lone surrogate in a \\u escape at line 1 column 13");
}

// text is a std::string so that the cases with an embedded NUL keep it. name becomes the test's
// suffix through the lambda at the end of the instantiation.
struct SyntaxCase {
    const char* name;
    std::string text;
    const char* message;
};

class JsonSyntax : public ::testing::TestWithParam<SyntaxCase> {};

// The whole message is compared, position included.
TEST_P(JsonSyntax, MessageAndPosition) { EXPECT_EQ(failure(GetParam().text), GetParam().message); }

// Columns count from 1 on each line. At end of input the column is that of the last byte read, or
// 0 right after a line feed or on empty text. Otherwise it is the byte where the fault is found,
// as with "[1 2]", which gives 4 at the '2'. A NUL and a byte order mark are refused like any
// other unexpected byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonSyntax,
    ::testing::Values(
        SyntaxCase{"Empty", "", "unexpected end of input, expected a value at line 1 column 0"},
        SyntaxCase{"Blank", "  ", "unexpected end of input, expected a value at line 1 column 2"},
        SyntaxCase{"EndAfterLineFeed", "[1,\n", "unexpected end of input, expected a value at line 2 column 0"},
        SyntaxCase{"OpenObject", "{", "unexpected end of input, expected a string key or `}` at line 1 column 1"},
        SyntaxCase{"TrailingComma", "[1,]", "expected a value at line 1 column 4"},
        SyntaxCase{"MissingColon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"KeyAfterComma", "{\"a\":1,}", "expected a string key at line 1 column 8"},
        SyntaxCase{"NumberKey", "{1:2}", "expected a string key or `}` at line 1 column 2"},
        SyntaxCase{"ArraySeparator", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"ArraySeparatorLiteral", "[1 true]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"ObjectSeparator", "{\"a\":1 \"bc\"}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"SecondValue", "1 2", "unexpected characters after the value at line 1 column 3"},
        SyntaxCase{"SecondLine", "{}\n\n  x", "unexpected characters after the value at line 3 column 3"},
        SyntaxCase{"Nul", std::string("1\0 2", 4), "unexpected characters after the value at line 1 column 2"},
        SyntaxCase{"NulAsValue", std::string("[\0]", 3), "expected a value at line 1 column 2"},
        SyntaxCase{"Word", "[nul]", "expected a value at line 1 column 5"},
        SyntaxCase{"Letter", "x", "expected a value at line 1 column 1"},
        SyntaxCase{"Unterminated", "\"abc", "unterminated string at line 1 column 4"},
        SyntaxCase{"RawLineFeed", "\"a\nb\"", "control character in a string at line 2 column 0"},
        SyntaxCase{"BadEscape", "\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"BadHex", "\"\\u12g4\"", "invalid \\u escape at line 1 column 6"},
        SyntaxCase{"NulInString", std::string("\"a\0b\"", 5), "control character in a string at line 1 column 3"},
        SyntaxCase{"BadUtf8", "\"\xff\"", "invalid UTF-8 in a string at line 1 column 2"},
        SyntaxCase{"LeadingZero", "01", "invalid number at line 1 column 2"},
        SyntaxCase{"NegativeLeadingZero", "[-01]", "invalid number at line 1 column 4"},
        SyntaxCase{"LoneMinus", "-", "invalid number at line 1 column 1"},
        SyntaxCase{"BareFraction", "[1.]", "invalid number at line 1 column 4"},
        SyntaxCase{"Overflow", "[1e400]", "number out of range at line 1 column 6"},
        SyntaxCase{"ByteOrderMark", "\xef\xbb\xbf{}", "expected a value at line 1 column 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ends are exclusive byte offsets into the whole text, across the line feed. The ten events are:
// object start, key, array start, three scalars, array end, key, null, and object end. Event 4 is
// "-2.5e1", which is -25.
TEST(JsonEvents, PositionsOfEveryEvent) {
    const EventTape tape = read_events("{\"a\": [1, -2.5e1, true],\n \"b\" :null}");
    ASSERT_FALSE(tape.failure.has_value());
    const std::size_t ends[] = {1, 4, 7, 8, 16, 22, 23, 29, 35, 36};
    ASSERT_EQ(tape.events.size(), std::size(ends));
    for (std::size_t i = 0; i < tape.events.size(); ++i) EXPECT_EQ(tape.events[i].end, ends[i]) << i;
    EXPECT_EQ(tape.events[4].kind, EventKind::Float);
    EXPECT_EQ(tape.events[4].float_value, -25.0);
}

// Unlike read(), the tape records "-0" as a Float with its sign bit set, while the plain "0" stays
// Unsigned.
TEST(JsonEvents, NegativeZeroKeepsItsSignOnTheTape) {
    const EventTape tape = read_events("[-0, 0, -0.5]");
    ASSERT_FALSE(tape.failure.has_value());
    ASSERT_EQ(tape.events[1].kind, EventKind::Float);
    EXPECT_TRUE(tape.events[1].float_value == 0.0 && std::signbit(tape.events[1].float_value));
    EXPECT_EQ(tape.events[2].kind, EventKind::Unsigned);
}

// The array start, "x" and 1 are kept, and the failure is at the '2' in column 9.
TEST(JsonEvents, EventsBeforeAFaultAreKept) {
    const EventTape tape = read_events("[\"x\", 1 2]");
    ASSERT_TRUE(tape.failure.has_value());
    EXPECT_EQ(tape.events.size(), 3u);
    EXPECT_EQ(tape.failure->column, 9u);
}
