#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "larix_session_text.h"
#include "measurement/larix/parse.h"

using namespace measurement;
using larix_test::session;

namespace {

using Symbols = std::vector<std::pair<std::string, std::string>>;

// A symbol or member name: the stem followed by the number ("g12").
std::string numbered(std::string_view stem, int number) { return std::string(stem).append(std::to_string(number)); }

std::string nested(std::size_t levels, std::string_view inner = "1") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// A JSON list of `count` zeros, written as `zero` ("0", or "0.5" for a list
// of floats alone, which the reader keeps compact).
std::string zeros(std::size_t count, std::string_view zero = "0") {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text.append(i == 0 ? "" : ",").append(zero);
    return text + "]";
}

std::string path_of_depth(std::size_t levels) {
    std::string path = "/s";
    for (std::size_t i = 0; i < levels; ++i) path += "/0";
    return path;
}

TEST(LarixLimits, WalkDepth) {
    for (const std::string_view inner : {"1", "0.5"}) {
        EXPECT_TRUE(larix::parse(session({{"s", nested(64, inner)}})));
        const auto deep = larix::parse(session({{"s", nested(65, inner)}}));
        ASSERT_FALSE(deep);
        EXPECT_EQ(deep.error().message, "Larix " + path_of_depth(65) + ": object nesting/node limit exceeded");
    }
}

TEST(LarixLimits, WalkedValuesAreCountedPerSession) {
    // 1,000,000 values in all pass; one more fails, wherever it stands.
    for (const std::string_view zero : {"0", "0.5"}) {
        EXPECT_TRUE(larix::parse(session({{"a", zeros(499'999, zero)}, {"b", zeros(499'999, zero)}})));
        const auto over = larix::parse(session({{"a", zeros(499'999, zero)}, {"b", zeros(500'000, zero)}}));
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error().message, "Larix /b/499999: object nesting/node limit exceeded");
    }
}

TEST(LarixLimits, StoredArraysAreNotWalked) {
    // Two million numbers inside arrays are two walked values.
    std::string values = "0";
    for (int i = 1; i < 1'000'000; ++i) values += ",0";
    const auto array = larix_test::floats(values, 1'000'000);
    const auto m = larix::parse(session({{"a", array}, {"b", array}}));
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->datasets.size(), 2u);
}

TEST(LarixLimits, SymbolCount) {
    Symbols symbols;
    for (int i = 0; i <= 10'000; ++i) symbols.emplace_back(numbered("s", i), "0");
    const auto over = larix::parse(session(symbols));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "Larix line 20003: symbol count exceeds 10000");
    symbols.pop_back();
    EXPECT_TRUE(larix::parse(session(symbols)));
}

TEST(LarixLimits, HugeGroupIndexFailsQuickly) {
    // A display-name index of a million members over 10,000 symbols: each
    // lookup must be constant time, and the walk then refuses the index.
    Symbols symbols;
    for (int i = 0; i < 9'999; ++i) symbols.emplace_back(numbered("g", i), R"({"__class__": "Group"})");
    std::string index = "{";
    for (int i = 0; i < 1'000'000; ++i) {
        if (i > 0) index += ",";
        char key[16];
        std::snprintf(key, sizeof key, "k%07d", i);  // keys in byte order, as a writer sorts them
        index.append("\"").append(key).append("\":\"").append(numbered("g", i % 9'999)).append("\"");
    }
    index += "}";
    symbols.emplace_back("_xasgroups", index);
    const auto m = larix::parse(session(symbols));
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().message.starts_with("Larix /_xasgroups/k")) << m.error().message;
    EXPECT_TRUE(m.error().message.ends_with(": object nesting/node limit exceeded")) << m.error().message;
}

TEST(LarixLimits, RepeatedHeaderIsBounded) {
    // 10,000 groups each repeating a 27,000-byte header would copy 270 MB.
    const std::string header = "#" + std::string(26'999 - 13 - 1, 'h');  // plus "##LARIX: 1.0\n"
    Symbols symbols;
    for (int i = 0; i < 10'000; ++i) symbols.emplace_back(numbered("g", i), R"({"__class__": "Group"})");
    const auto m = larix::parse(session(symbols, header));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, "Larix format: repeated session header exceeds the 256 MiB limit");
}

TEST(LarixLimits, ParsedValuesAreCappedWhileParsing) {
    // 2^25 values pass the parse; the walk never sees them inside stored arrays.
    // Lists of 4,096 zeros keep every container small.
    const std::size_t per_array = 4'096;
    std::string values = "0";
    for (std::size_t i = 1; i < per_array; ++i) values += ",0";
    // 4,096 + 7 values: the object, its 4 members, the shape's element and the zeros.
    const std::string array = larix_test::floats(values, per_array);
    // One symbol of 8,000 arrays: 32,824,001 values; the second takes the session past 2^25.
    std::string big = "[" + array;
    for (int i = 1; i < 8'000; ++i) big += "," + array;
    big += "]";
    const auto m = larix::parse(session({{"a", big}, {"b", zeros(800'000)}}));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, "Larix symbol b: JSON values exceed the 33554432-value parse limit");
}

}  // namespace
