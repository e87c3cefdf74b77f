/*
 * Checks array::decode on two array forms: legacy "Array" objects with value lists, and
 * "b64ndarray" objects whose __value__ is itself JSON text carrying base64 bytes. The tests cover
 * decoded values, imaginary parts, shapes, and the attributes that keep the dtype, the encoding
 * and the raw bytes. They also cover the flag for integers that a double cannot hold exactly,
 * error messages prefixed with the array's path, and agreement between the compact and positioned
 * readers on the same array. SessionCounters carries a decoded-byte budget that is shared across
 * calls, so the order of calls on one counters object matters.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "measurement/larix/array.h"
#include "measurement/larix/base64.h"


using namespace measurement::larix;

namespace {

// Decodes the array object written as one JSON text, at the path /g/x.
measurement::ReadResult<array::Decoded> decode(std::string_view object_json, SessionCounters& counters) {
    // A parse error is passed through unchanged. The path "/g/x" becomes the dataset's path and
    // the prefix of every decode error.
    auto value = json::parse(object_json, "symbol g", counters);
    if (!value) return base::unexpected(value.error());
    return array::decode(*value, "/g/x", counters);
}
// Each call through this overload gets a fresh budget.
measurement::ReadResult<array::Decoded> decode(std::string_view object_json) {
    SessionCounters counters;
    return decode(object_json, counters);
}

// A binary array object: the inner JSON text is itself a JSON string.
std::string binary(std::string_view dtype, std::string_view shape, std::string_view payload) {
    // The inner object's quotes are escaped because it sits inside a JSON string. The payload is
    // inserted raw, so a backslash in it must already be escaped for JSON.
    return R"({"__class__": "b64ndarray", "__value__": "{\"_type_\": \"b64ndarray\", \"dtype\": \")" + std::string(dtype) +
           R"(\", \"shape\": )" + std::string(shape) + R"(, \"value\": \")" + std::string(payload) + R"(\"}"})";
}

// Shape and value are inserted verbatim, which lets tests pass a malformed shape such as "3" or
// "[2.0]".
std::string legacy(std::string_view dtype, std::string_view shape, std::string_view value) {
    return R"({"__class__": "Array", "__dtype__": ")" + std::string(dtype) + R"(", "__shape__": )" + std::string(shape) +
           R"(, "value": )" + std::string(value) + "}";
}

// Float lists accept the bare words NaN and -Infinity. The name "float64" is recorded as "<f8",
// and even the legacy form records its values as little-endian bytes.
TEST(LarixArray, LegacyFloatsWithBareWords) {
    const auto got = decode(legacy("float64", "[3]", "[1, NaN, -Infinity]"));
    ASSERT_TRUE(got) << got.error().message;
    const auto& d = got->dataset;
    ASSERT_EQ(d.values.size(), 3u);
    EXPECT_EQ(d.values[0], 1.0);
    EXPECT_TRUE(std::isnan(d.values[1]));
    EXPECT_EQ(d.values[2], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.path, "/g/x");
    EXPECT_EQ(d.shape, std::vector<std::size_t>{3});
    EXPECT_FALSE(d.imaginary.has_value());
    EXPECT_EQ(d.attributes.at("larix.dtype"), "<f8");
    EXPECT_EQ(d.attributes.at("larix.encoding"), "Array");
    EXPECT_EQ(d.attributes.at("quantity"), "Stored Larix array x");
    // 1.0, the quiet NaN with only its highest fraction bit, -inf; little-endian.
    EXPECT_EQ(d.attributes.at("larix.bytes_base64"), base64::encode(std::vector<std::uint8_t>{
        0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF}));
    // Every value is exact as a double, so nothing is flagged.
    EXPECT_FALSE(got->rounded);
}

// "-0" has no fraction and no exponent: the integer zero, as a dimension
// and as an integer element, in both forms.
TEST(LarixArray, MinusZeroIsTheIntegerZero) {
    // A dimension of minus zero gives an empty array in both forms.
    for (const std::string& text : {legacy("float64", "[-0]", "[]"), binary("<f8", "[-0]", "")}) {
        const auto empty = decode(text);
        ASSERT_TRUE(empty) << empty.error().message;
        EXPECT_EQ(empty->dataset.shape, std::vector<std::size_t>{0});
        EXPECT_TRUE(empty->dataset.values.empty());
    }
    // int32 elements are packed as four little-endian bytes each.
    const auto zero = decode(legacy("int32", "[2]", "[-0, 7]"));
    ASSERT_TRUE(zero) << zero.error().message;
    EXPECT_EQ(zero->dataset.values, (std::vector<double>{0.0, 7.0}));
    EXPECT_EQ(zero->dataset.attributes.at("larix.bytes_base64"),
              base64::encode(std::vector<std::uint8_t>{0, 0, 0, 0, 7, 0, 0, 0}));
    // With a fraction it stays a float, which an integer type refuses.
    EXPECT_FALSE(decode(legacy("int32", "[1]", "[-0.0]")));
}

// The same bytes 00 01 FF FE read big-endian give 1 and -2, and read little-endian give 0x0100 =
// 256 and 0xFEFF = -257. Attributes keep the dtype and the payload text exactly as given.
TEST(LarixArray, BinaryPayloadsInEveryByteOrder) {
    const struct {
        std::string_view dtype, shape, payload;
        std::vector<double> values;
    } cases[] = {
        {">i2", "[2]", "AAH//g==", {1, -2}},      // bytes 00 01 FF FE
        {"<i2", "[2]", "AAH//g==", {256, -257}},
        {"|b1", "[1]", "Ag==", {1}},              // stored byte 2
        {">u1", "[2]", "AP8=", {0, 255}},
        {"<f4", "[1]", "AACAPw==", {1}},
        {"<f8", "[]", "AAAAAAAA8D8=", {1}},       // no dimensions: one value
        {"<f8", "[0, 5]", "", {}},                // a zero dimension: no values, empty payload
    };
    for (const auto& c : cases) {
        const auto got = decode(binary(c.dtype, c.shape, c.payload));
        ASSERT_TRUE(got) << c.dtype << ": " << got.error().message;
        EXPECT_EQ(got->dataset.values, c.values) << c.dtype;
        EXPECT_EQ(got->dataset.attributes.at("larix.encoding"), "b64ndarray");
        EXPECT_EQ(got->dataset.attributes.at("larix.dtype"), c.dtype);
        EXPECT_EQ(got->dataset.attributes.at("larix.bytes_base64"), c.payload);
    }
}

// Each <c16 element stores its real part, then its imaginary part, in 8 bytes each. The real parts
// go to values and the imaginary parts to imaginary.
TEST(LarixArray, ComplexKeepsImaginaryPartsAndBytes) {
    const std::vector<std::uint8_t> raw = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F,   // 1.5
                                           0, 0, 0, 0, 0, 0, 0x00, 0xC0};  // -2.0
    const std::string payload = base64::encode(raw);
    const auto got = decode(binary("<c16", "[1]", payload));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->dataset.values, std::vector<double>{1.5});
    ASSERT_TRUE(got->dataset.imaginary.has_value());
    EXPECT_EQ(*got->dataset.imaginary, std::vector<double>{-2.0});
    EXPECT_EQ(got->dataset.attributes.at("larix.bytes_base64"), payload);

    // The legacy form interleaves real and imaginary parts into the same bytes.
    const auto listed = decode(legacy("complex128", "[1]", "[[1.5], [-2]]"));
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(listed->dataset.attributes.at("larix.bytes_base64"), payload);
    EXPECT_EQ(*listed->dataset.imaginary, std::vector<double>{-2.0});

    // NaN is accepted in an imaginary part as well.
    const auto single = decode(legacy("complex64", "[2]", "[[1, 2], [3, NaN]]"));
    ASSERT_TRUE(single) << single.error().message;
    EXPECT_EQ(single->dataset.values, (std::vector<double>{1, 2}));
    EXPECT_EQ((*single->dataset.imaginary)[0], 3.0);
    EXPECT_TRUE(std::isnan((*single->dataset.imaginary)[1]));
}

// 9007199254740993 is 2^53+1, which rounds to the double 2^53 and raises the flag, while 2^53
// itself is exact. UINT64_MAX rounds up to 2^64, so it is flagged too.
TEST(LarixArray, IntegersBeyondDoublePrecisionAreFlagged) {
    const auto rounded = decode(legacy("int64", "[2]", "[1, 9007199254740993]"));
    ASSERT_TRUE(rounded) << rounded.error().message;
    EXPECT_TRUE(rounded->rounded);
    EXPECT_EQ(rounded->dataset.values[1], 9007199254740992.0);
    const auto exact = decode(legacy("int64", "[1]", "[9007199254740992]"));
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->rounded);
    const auto unsigned_max = decode(legacy("uint64", "[1]", "[18446744073709551615]"));
    ASSERT_TRUE(unsigned_max);
    EXPECT_TRUE(unsigned_max->rounded);
}

// ones has 33 entries, one past the 32-dimension limit. Among the overflow cases, 2^32 × 2^32 =
// 2^64 elements overflows the product, and 2^61 × 4 = 2^63 elements fits but overflows at 8 bytes
// each. For |u1, 2^61 × 2 = 2^62 bytes fits, but a double view of 8 bytes per value overflows.
// 16,777,217 × (8 + 8) is 16 bytes past the 2^28-byte budget.
TEST(LarixArray, FailuresNameThePath) {
    std::string ones = "[1";
    for (int i = 0; i < 32; ++i) ones += ",1";
    ones += "]";
    const struct {
        std::string object;
        std::string_view message;
    } cases[] = {
        {R"({"__class__": "b64ndarray", "__value__": 5})", "array __value__ must contain JSON text"},
        {R"({"__class__": "b64ndarray", "__value__": "{\"_type_\": \"ndarray\"}"})", "invalid inner array type"},
        {R"({"__class__": "b64ndarray", "__value__": "[1]"})", "invalid inner array type"},
        {R"({"__class__": "b64ndarray", "__value__": "{\"_type_\": \"b64ndarray\", \"a\": 1, \"a\": 2}"})",
         "invalid JSON: duplicate object key \"a\""},
        {legacy("<f8", ones, "[]"), "array shape must have at most 32 dimensions"},
        {legacy("<f8", "3", "[]"), "array shape must have at most 32 dimensions"},
        {legacy("<f8", "[2.0]", "[1, 2]"), "array dimensions must be nonnegative integers"},
        {legacy("<f8", "[-1]", "[]"), "array dimensions must be nonnegative integers"},
        {R"({"__class__": "Array", "__dtype__": 8, "__shape__": [1], "value": [1]})", "array dtype must be text"},
        {legacy("<f8", "[4294967296, 4294967296]", "[]"), "array shape product overflows"},
        {legacy("<f8", "[2305843009213693952, 4]", "[]"), "array byte count overflows"},
        {legacy("|u1", "[2305843009213693952, 2]", "[]"), "array view size overflows"},
        {legacy("<f8", "[16777217]", "[]"), "decoded arrays exceed the 256 MiB budget"},
        {binary("<f8", "[1]", ""), "array shape/dtype disagree with base64 payload length"},
        {binary("<f8", "[1]", "AAAAAAAA8D8=A"), "array shape/dtype disagree with base64 payload length"},
        {binary("<i2", "[1]", "AAF="), "invalid array base64: nonzero unused bits at offset 2"},
        {binary("<f8", "[1]", "AAAAAAAA\\\\nD8="), "invalid array base64: invalid symbol at offset 8"},
        {binary("<i4", "[1]", "AA=="), "array shape/dtype disagree with base64 payload length"},
        {binary("|u1", "[3]", "AA=="), "array shape/dtype disagree with decoded byte length"},
        {R"({"__class__": "b64ndarray", "__value__": "{\"_type_\": \"b64ndarray\", \"dtype\": \"<f8\", \"shape\": [1], \"value\": 1}"})",
         "array base64 payload must be text"},
        {legacy("<f8", "[1]", "{}"), "legacy array requires numeric lists"},
        {legacy("<c16", "[1]", "[[1], [2], [3]]"), "complex legacy array requires real and imaginary lists"},
        {legacy("<c16", "[1]", "[1, [2]]"), "invalid legacy real array"},
        {legacy("<c16", "[1]", "[[1], 2]"), "invalid legacy imaginary array"},
        {legacy("<c16", "[2]", "[[1, 2], [3]]"), "legacy array shape disagrees with payload length"},
        {legacy("<f8", "[2]", "[1]"), "legacy array shape disagrees with payload length"},
        {legacy("int8", "[1]", "[128]"), "legacy array value does not match its dtype"},
        {legacy("bool", "[1]", "[1]"), "legacy array value does not match its dtype"},
        // Floats and complex parts: numbers and the three words only.
        {legacy("float64", "[3]", R"([1, 2, "x"])"), "legacy array value does not match its dtype"},
        {legacy("float64", "[2]", "[null, 1]"), "legacy array value does not match its dtype"},
        {legacy("<c16", "[2]", R"([[1, 2], [3, "nan"]])"), "legacy array value does not match its dtype"},
        {legacy("<c16", "[1]", "[[[1]], [3]]"), "legacy array value does not match its dtype"},
        {binary("<f8", "[1]", "AAAAAAAA+H8"), "array shape/dtype disagree with base64 payload length"},
        {binary("<f8", "[1]", "AAAAAAAA+H8*"), "invalid array base64: invalid symbol at offset 11"},
    };
    // Only the prefix is compared, since some messages go on past the given text.
    for (const auto& c : cases) {
        const auto got = decode(c.object);
        ASSERT_FALSE(got) << c.object;
        EXPECT_TRUE(got.error().message.starts_with("Larix /g/x: " + std::string(c.message)))
            << c.object << "\n  got: " << got.error().message;
    }
}

// Lists of floats alone are kept compact by the fast reader; an integer past
// 64 bits anywhere in the text sends it to the positioned reader, which
// builds a value per element. Both must decode alike, faults included.
TEST(LarixArray, CompactFloatListsDecodeAsListsOfValues) {
    // 33 entries, one past the dimension limit, used as a shape.
    std::string many_dimensions = "[1.0";
    for (int i = 0; i < 32; ++i) many_dimensions += ", 1.0";
    many_dimensions += "]";
    // Both accepted and refused arrays are listed, since faults must match between the two readers
    // too.
    const std::string cases[] = {
        legacy("float64", "[3]", "[1.5, -0.0, 2.5e-300]"),
        legacy(">f8", "[2]", "[1.5, 2.25]"),
        legacy("<f4", "[3]", "[0.1, 1e40, -1e-50]"),
        legacy("complex128", "[2]", "[[1.5, 2.5], [0.5, -1.5]]"),
        legacy(">c16", "[2]", "[[1.5, 2.5], [0.5, -1.5]]"),
        legacy("<c8", "[1]", "[[1.5], [0.25]]"),
        legacy("complex128", "[2]", "[[1.5, 2.5], [0.5]]"),
        legacy("complex128", "[2]", "[1.5, 2.5]"),
        legacy("complex128", "[1]", "[1.5]"),
        legacy("int32", "[2]", "[1.5, 2.5]"),
        legacy("bool", "[1]", "[1.5]"),
        legacy("float64", "[2.0]", "[1.5, 2.5]"),
        legacy("float64", many_dimensions, "[1.5]"),
        legacy("float64", "[3]", "[1.5, 2.5]"),
        legacy("float64", "[2]", "[1.5, NaN]"),
    };
    for (const std::string& object : cases) {
        const auto fast = decode(object);
        // The closing brace is dropped and a member holding 2^64, too large for uint64, is
        // appended, so the same array goes through the positioned reader.
        const auto positioned = decode(object.substr(0, object.size() - 1) + R"(, "big": 18446744073709551616})");
        ASSERT_EQ(fast.has_value(), positioned.has_value()) << object;
        if (!fast) {
            EXPECT_EQ(fast.error().message, positioned.error().message) << object;
            continue;
        }
        const auto& a = fast->dataset;
        const auto& b = positioned->dataset;
        ASSERT_EQ(a.values.size(), b.values.size()) << object;
        for (std::size_t i = 0; i < a.values.size(); ++i) {
            // Bit patterns are compared so that NaN and the sign of -0.0 are checked exactly.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.values[i]), std::bit_cast<std::uint64_t>(b.values[i])) << object;
        }
        EXPECT_EQ(a.imaginary, b.imaginary) << object;
        EXPECT_EQ(a.shape, b.shape) << object;
        EXPECT_EQ(a.attributes, b.attributes) << object;
        EXPECT_EQ(fast->rounded, positioned->rounded) << object;
    }
}

// 10,000,000 float64 values cost 10,000,000 × (8 + 8) = 160,000,000 bytes. That charge is made
// before the payload is looked at and stays after the failure. The second array, at 14,000,000 ×
// 16 = 224,000,000, would bring the total past 268,435,456, so it is refused and nothing is added.
TEST(LarixArray, BudgetIsSharedAcrossArraysAndCheckedBeforeDecoding) {
    SessionCounters counters;
    // 10,000,000 float64 values: 80,000,000 bytes plus 80,000,000 of view.
    // The payload is never read: a wrong one shows the budget comes first.
    const auto first = decode(binary("<f8", "[10000000]", "not-even-base64"), counters);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "Larix /g/x: array shape/dtype disagree with base64 payload length");
    EXPECT_EQ(counters.decoded_bytes, 160'000'000u);
    const auto second = decode(binary("<f8", "[14000000]", ""), counters);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "Larix /g/x: decoded arrays exceed the 256 MiB budget");
    EXPECT_EQ(counters.decoded_bytes, 160'000'000u);

    // Exactly at the budget passes: 2^28 = 16,777,216 × (8 + 8).
    SessionCounters exact;
    // 16 bytes remain, and one <f8 value costs 8 bytes plus 8 of view, which reaches the budget
    // exactly.
    exact.decoded_bytes = kDecodedArrayBudget - 16;
    ASSERT_TRUE(decode(legacy("<f8", "[1]", "[2]"), exact));
    EXPECT_EQ(exact.decoded_bytes, kDecodedArrayBudget);
    EXPECT_TRUE(decode(legacy("<f8", "[0]", "[]"), exact));  // nothing more to charge
}

}  // namespace
