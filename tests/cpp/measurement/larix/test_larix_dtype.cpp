/*
 * Tests read_dtype, which turns a dtype name or code into a byte order, kind, element size and
 * code, together with the Dtype helpers built on it. Names such as float64 resolve to
 * little-endian codes, one-byte names take '|', and bare one-byte codes keep '='. The binary flag
 * demands an explicit '<' or '>'. Dtype::number decodes raw element bytes to a double and flags
 * integers that do not convert exactly. append_legacy writes a JSON value as element bytes only
 * when it fits the type.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "measurement/larix/dtype.h"

using namespace measurement;
using namespace measurement::larix;

namespace {

// Every error message names this path right after "Larix".
constexpr std::string_view kPath = "/g/x";

// Builds the generic refusal message around dtype text that the caller has already quoted and
// escaped.
std::string unsupported(std::string_view quoted) {
    return "Larix /g/x: unsupported or ambiguous array dtype " + std::string(quoted) +
           "; expected explicit-endian numeric data";
}

// Outside binary mode, the bare one-byte codes b1 and i1 are accepted with order '=', and "<f+8"
// keeps its code as written.
TEST(LarixDtype, ReadsCodesAndNames) {
    const struct {
        std::string_view text;
        bool binary;
        char order, kind;
        std::size_t size;
        std::string_view code;
    } cases[] = {
        {"float64", false, '<', 'f', 8, "<f8"},   {"complex128", false, '<', 'c', 16, "<c16"},
        {"bool_", false, '|', 'b', 1, "|b1"},     {"int8", false, '|', 'i', 1, "|i1"},
        {"<b1", false, '<', 'b', 1, "<b1"},       {"b1", false, '=', 'b', 1, "b1"},
        {"|u1", false, '|', 'u', 1, "|u1"},       {"i1", false, '=', 'i', 1, "i1"},
        {"<f+8", false, '<', 'f', 8, "<f+8"},     {">i2", true, '>', 'i', 2, ">i2"},
        {"|b1", true, '|', 'b', 1, "|b1"},        {">c8", true, '>', 'c', 8, ">c8"},
    };
    for (const auto& c : cases) {
        const auto dtype = read_dtype(c.text, c.binary, kPath);
        ASSERT_TRUE(dtype) << c.text << ": " << dtype.error().message;
        EXPECT_EQ(dtype->order, c.order) << c.text;
        EXPECT_EQ(dtype->kind, c.kind) << c.text;
        EXPECT_EQ(dtype->size, c.size) << c.text;
        EXPECT_EQ(dtype->code, c.code) << c.text;
    }
}

// In binary mode a missing explicit order is refused before the code is examined, so even empty
// text gets the byte-order message, while '|' alone passes that check and reports a missing dtype.
// Otherwise '=' or no prefix is refused for multi-byte kinds, and sizes must be ones the kind
// supports and must fit, so 2^64 is refused.
TEST(LarixDtype, RefusesWhatItCannotReadExactly) {
    const struct {
        std::string_view text;
        bool binary;
        std::string message;
    } cases[] = {
        {"float64", true, "Larix /g/x: binary array dtype must declare its byte order"},
        {"=f8", true, "Larix /g/x: binary array dtype must declare its byte order"},
        {"", true, "Larix /g/x: binary array dtype must declare its byte order"},
        {"", false, "Larix /g/x: missing array dtype"},
        {"<", false, "Larix /g/x: missing array dtype"},
        {"|", true, "Larix /g/x: missing array dtype"},
        {"=f8", false, unsupported("\"=f8\"")},
        {"<i3", false, unsupported("\"<i3\"")},
        {"<f2", false, unsupported("\"<f2\"")},
        {"<c4", false, unsupported("\"<c4\"")},
        {"|i2", false, unsupported("\"|i2\"")},
        {"f8", false, unsupported("\"f8\"")},
        {"<f", false, unsupported("\"<f\"")},
        {"<f+", false, unsupported("\"<f+\"")},
        {"<f-8", false, unsupported("\"<f-8\"")},
        {"<f18446744073709551616", false, unsupported("\"<f18446744073709551616\"")},
        {"Float64", false, unsupported("\"Float64\"")},
        {"<x8", false, unsupported("\"<x8\"")},
        {"a\"b", false, unsupported("\"a\\\"b\"")},
    };
    for (const auto& c : cases) {
        const auto dtype = read_dtype(c.text, c.binary, kPath);
        ASSERT_FALSE(dtype) << c.text;
        EXPECT_EQ(dtype.error().message, c.message) << c.text;
    }
}

TEST(LarixDtype, IntegerRoundTripDecidesExactness) {
    // Packs a 64-bit pattern least significant byte first, to match the '<' order passed to
    // Dtype::number.
    const auto little = [](std::uint64_t v) {
        std::vector<std::uint8_t> b(8);
        for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    const struct {
        char kind;
        std::uint64_t bits;
        double value;
        bool inexact;
    } cases[] = {
        {'i', 9007199254740992ULL, 9007199254740992.0, false},  // 2^53
        {'i', 9007199254740993ULL, 9007199254740992.0, true},   // 2^53 + 1
        {'i', 0x7FFFFFFFFFFFFFFFULL, 0x1p63, true},             // rounds up to 2^63, outside int64
        {'i', 0x8000000000000000ULL, -0x1p63, false},           // -2^63 is exact
        {'u', 0xFFFFFFFFFFFFFFFFULL, 0x1p64, true},             // rounds up to 2^64, outside uint64
        {'u', 0x8000000000000000ULL, 0x1p63, false},
        {'u', 9007199254740993ULL, 9007199254740992.0, true},
    };
    // value is the nearest double, and inexact is set when that double does not stand for the same
    // integer. For example, 2^63 - 1 rounds to 2^63, which int64 cannot hold, while -2^63 is
    // exact.
    for (const auto& c : cases) {
        const auto bytes = little(c.bits);
        const auto n = Dtype::number('<', c.kind, bytes.data(), 8);
        EXPECT_EQ(n.value, c.value) << c.kind << c.bits;
        EXPECT_EQ(n.inexact, c.inexact) << c.kind << c.bits;
    }
}

// Appends one legacy value and reads it back through the same element type.
struct Appended {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
};
// Reads the code in non-binary mode, so both names and bare one-byte codes are accepted here.
Appended append(std::string_view code, json::Value value) {
    const auto dtype = read_dtype(code, false, kPath);
    Appended out;
    out.ok = dtype && dtype->append_legacy(value, out.bytes, kPath).has_value();
    return out;
}

// Integers must lie within the type's range, and bool needs a JSON boolean. Float types take
// numbers and the strings NaN, Infinity and -Infinity, but not "nan", null or a list. Float32
// output rounds to nearest even and overflows to infinity, so 2^24 + 1 gives 2^24 and the halfway
// value above the largest float32 gives +inf.
TEST(LarixDtype, LegacyValuesMustFitTheirType) {
    using V = json::Value;
    const struct {
        std::string_view code;
        V value;
        std::vector<std::uint8_t> bytes;  // empty: refused
    } cases[] = {
        {"int8", V{std::uint64_t{127}}, {0x7F}},
        {"int8", V{std::int64_t{-128}}, {0x80}},
        {"int8", V{std::uint64_t{128}}, {}},
        {"uint16", V{std::uint64_t{65535}}, {0xFF, 0xFF}},
        {"uint16", V{std::uint64_t{65536}}, {}},
        {"uint8", V{std::int64_t{-1}}, {}},
        {"int32", V{1.5}, {}},
        {"int32", V{std::string("NaN")}, {}},
        {">i2", V{std::int64_t{-2}}, {0xFF, 0xFE}},
        {"<i8", V{std::uint64_t{9223372036854775808ULL}}, {}},
        {"bool", V{true}, {1}},
        {"bool", V{std::uint64_t{1}}, {}},
        {"float64", V{std::string("nan")}, {}},
        {"float64", V{nullptr}, {}},
        {"float64", V{json::Array{}}, {}},
        {">f8", V{std::string("NaN")}, {0x7F, 0xF8, 0, 0, 0, 0, 0, 0}},
        {"<f4", V{std::string("NaN")}, {0, 0, 0xC0, 0x7F}},
        {"<f4", V{std::string("-Infinity")}, {0, 0, 0x80, 0xFF}},
        {">f4", V{1.0}, {0x3F, 0x80, 0, 0}},
        {">f4", V{1e300}, {0x7F, 0x80, 0, 0}},             // beyond float32: +inf
        {">f4", V{-1e39}, {0xFF, 0x80, 0, 0}},             // beyond float32: -inf
        {">f4", V{3.4028235e38}, {0x7F, 0x7F, 0xFF, 0xFF}}, // the largest float32
        {">f4", V{0x1.fffffefffffffp127}, {0x7F, 0x7F, 0xFF, 0xFF}},  // just below the halfway point
        {">f4", V{0x1.ffffffp127}, {0x7F, 0x80, 0, 0}},    // the halfway point rounds to even: inf
        {">f4", V{std::uint64_t{16777217}}, {0x4B, 0x80, 0, 0}},  // 2^24 + 1 rounds to 2^24
    };
    for (const auto& c : cases) {
        const auto got = append(c.code, c.value);
        // An empty expected byte list means the value must be refused; after a refusal the written
        // bytes are not compared.
        EXPECT_EQ(got.ok, !c.bytes.empty()) << c.code;
        if (got.ok) {
            EXPECT_EQ(got.bytes, c.bytes) << c.code;
        }
    }
}

// A refused value carries the path given to append_legacy in its message.
TEST(LarixDtype, MismatchNamesThePath) {
    const auto dtype = read_dtype("uint8", false, kPath);
    std::vector<std::uint8_t> out;
    const auto r = dtype->append_legacy(json::Value{std::int64_t{-1}}, out, kPath);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Larix /g/x: legacy array value does not match its dtype");
}

}  // namespace
