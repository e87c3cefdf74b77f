/*
 * Tests that pin the exact text produced by the JSON writer. Doubles are written as the shortest
 * decimal that reads back to the same value. Magnitudes in [1e-5, 1e16) and zero use plain decimal
 * with ".0" on integral values, other finite values use an exponent form with no "+" and no
 * leading zeros, and NaN or infinity becomes null. Strings escape only quotes, backslashes and
 * bytes below 0x20. Whole documents keep a fixed key order, with metadata keys sorted. The
 * float_text, string_text and array_text helpers start from an empty string so the result is only
 * what one writer call appended, and document_text must equal document_json byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "measurement/json/write.h"

using namespace measurement;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// write_float appends to its output, so starting from an empty string leaves exactly the text
// written for this one value.
std::string float_text(double value) {
    std::string out;
    json::write_float(out, value);
    return out;
}

std::string string_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

// One pinned case: a double and the exact text it must produce, compared as whole strings so any
// extra digit or change of form fails.
struct FloatCase {
    double value;
    const char* text;
};

class WriteFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(WriteFloat, PinnedText) { EXPECT_EQ(float_text(GetParam().value), GetParam().text); }

// 0.1 + 0.2 is not the double nearest 0.3, so its shortest text that reads back needs 17 digits.
// 9.999999999999999e22 is the same double as 1e23, so it is expected to print as "1e23". The
// values 1e-5*(1-1e-16) and 1e16 sit just past either end of the plain range, so they take the
// exponent form.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFloat,
    ::testing::Values(
        // plain decimal between 1e-5 and 1e16, ".0" on integral values
        FloatCase{0.0, "0.0"}, FloatCase{-0.0, "-0.0"}, FloatCase{100.0, "100.0"},
        FloatCase{1.0, "1.0"}, FloatCase{-2.5, "-2.5"}, FloatCase{0.00001, "0.00001"},
        FloatCase{-0.00001, "-0.00001"}, FloatCase{0.1 + 0.2, "0.30000000000000004"},
        FloatCase{7112.25, "7112.25"}, FloatCase{9999999999999998.0, "9999999999999998.0"},
        FloatCase{123456789.125, "123456789.125"},
        // exponent form outside it: no "+", no leading exponent zeros
        FloatCase{1e16, "1e16"}, FloatCase{-1e16, "-1e16"}, FloatCase{1.5e-7, "1.5e-7"},
        FloatCase{5e-324, "5e-324"}, FloatCase{9.99999e-6, "9.99999e-6"},
        FloatCase{1.7976931348623157e308, "1.7976931348623157e308"},
        FloatCase{2.5e100, "2.5e100"}, FloatCase{-3e-10, "-3e-10"},
        // boundaries of the digit algorithm: subnormals, powers of two and
        // ten, 1e16 to 1e23, the largest integers of the plain form
        FloatCase{2.2250738585072014e-308, "2.2250738585072014e-308"},
        FloatCase{2.225073858507201e-308, "2.225073858507201e-308"}, FloatCase{4.9406564584124654e-324, "5e-324"},
        FloatCase{9007199254740992.0, "9007199254740992.0"}, FloatCase{9007199254740994.0, "9007199254740994.0"},
        FloatCase{1e15, "1000000000000000.0"}, FloatCase{1e22, "1e22"}, FloatCase{1e23, "1e23"},
        FloatCase{9.999999999999999e22, "1e23"}, FloatCase{0x1p-1074 * 3, "1.5e-323"},
        FloatCase{0.1, "0.1"}, FloatCase{1e-5 * (1 - 1e-16), "9.999999999999999e-6"}, FloatCase{5e-5, "0.00005"},
        FloatCase{1.2345678901234567e-5, "0.000012345678901234568"}, FloatCase{2.0 / 3.0, "0.6666666666666666"},
        // not finite
        FloatCase{kNaN, "null"}, FloatCase{-kNaN, "null"}, FloatCase{kInf, "null"},
        FloatCase{-kInf, "null"}));

// Checks properties over many random doubles rather than pinned texts: the text reads back
// exactly, uses plain form exactly in the plain range, and never has "+" or a leading exponent
// zero.
TEST(WriteFloat, EveryTextReadsBackAsTheSameDoubleInTheRightForm) {
    // A fixed seed makes every run test the same values, so a failure can be repeated.
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 200000; ++i) {
        double value;
        const std::uint64_t b = bits(random);
        std::memcpy(&value, &b, sizeof value);
        // Random bit patterns include infinities and NaNs, which are written as "null" and cannot
        // be read back as numbers, so they are skipped.
        if (!std::isfinite(value)) continue;
        // frexp gives a mantissa in [0.5, 1). Rescaling it by 2^(i % 120 - 60) puts odd iterations
        // between about 2^-60 and 2^59. For example, i = 61 gives exponent 1 and a value in [1,
        // 2), which covers both ends of the plain range and beyond.
        if (i % 2) {  // most values in and near the plain-decimal range
            int exponent = 0;
            value = std::ldexp(std::frexp(value, &exponent), static_cast<int>(i % 120) - 60);
        }
        const std::string text = float_text(value);
        // strtod reading the text back must give the identical double. Since -0.0 == 0.0 here, the
        // sign of zero is only pinned by the parameterized cases.
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        const double magnitude = std::fabs(value);
        // The same boundary the writer must use: zero, or a magnitude from 1e-5 inclusive up to
        // 1e16 exclusive.
        const bool plain = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
        ASSERT_EQ(text.find('e') == std::string::npos, plain) << text;
        if (plain) {
            // Plain text must always contain a '.', so integral values such as 100 must carry
            // ".0".
            ASSERT_NE(text.find('.'), std::string::npos) << text;
        } else {
            ASSERT_EQ(text.find('+'), std::string::npos) << text;
        }
        // Rules out exponents such as "e05" or "e-07". Together with the check for "+", this pins
        // the compact exponent form.
        ASSERT_EQ(text.find("e0"), std::string::npos) << text;
        ASSERT_EQ(text.find("e-0"), std::string::npos) << text;
    }
}

// Single precision: shortest float digits, and a large integral float is
// written with its exact integer digits (all spellings are equally long).
TEST(WriteFloat, SinglePrecision) {
    // 1.4e-45f is the smallest positive subnormal float, and its shortest float text is "1e-45".
    // Shortest digits are judged against float precision, not double.
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.1f, "0.1"},
                 {-0.0f, "-0.0"},
                 {16777216.0f, "16777216.0"},
                 {190944592.0f, "190944592.0"},
                 {3.4028235e38f, "3.4028235e38"},
                 {1e-5f, "0.00001"},
                 {1.4e-45f, "1e-45"},
                 {9.999999e15f, "9999999198822400.0"},
                 {1e16f, "1e16"}};
    for (const auto& c : cases) {
        std::string out;
        // write_float32 takes a float, so 0.1f comes out as "0.1" rather than the longer digits
        // that the same value would need as a double.
        json::write_float32(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
    }
}

TEST(WriteString, EscapesQuotesBackslashesAndControlCharactersOnly) {
    EXPECT_EQ(string_text("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(string_text("\b\t\n\f\r"), R"("\b\t\n\f\r")");
    // The string_view is given length 4 so that the leading NUL byte is part of the text instead
    // of ending a C string. Escapes use four lowercase hex digits.
    EXPECT_EQ(string_text(std::string_view("\x00\x01\x1a\x1f", 4)), R"("\u0000\u0001\u001a\u001f")");
    EXPECT_EQ(string_text("\x0b"), R"("\u000b")");
    // "/", DEL and non-ASCII are written raw
    EXPECT_EQ(string_text("a/b\x7f"), "\"a/b\x7f\"");
    EXPECT_EQ(string_text("\xC3\xA9 \xC2\xB5 \xE2\x80\xA8 \xF0\x9F\x98\x80"),
              "\"\xC3\xA9 \xC2\xB5 \xE2\x80\xA8 \xF0\x9F\x98\x80\"");
    EXPECT_EQ(string_text(""), R"("")");
    // Every escape at every place of a text longer than a scanning step,
    // next to bytes that are close to them (0x1F/0x20, 0x21/0x23, non-ASCII).
    const std::string filler = "\x20#!\x7f\xC3\xA9[]ab\x5b\x5d\xff";
    // Each byte that must be escaped is tried at every insertion point in the filler.
    for (const char special : {'"', '\\', '\n', '\x1f', '\x00'}) {
        // at runs up to filler.size() inclusive, so the escape is also tried as the very last
        // byte.
        for (std::size_t at = 0; at <= filler.size(); ++at) {
            std::string text = filler;
            text.insert(at, 1, special);
            const std::string escaped = special == '"'    ? "\\\""
                                        : special == '\\' ? "\\\\"
                                        : special == '\n'  ? "\\n"
                                        : special == '\x1f' ? "\\u001f"
                                                            : "\\u0000";
            // The expected text is the filler split at the insertion point with the escape spliced
            // in, so neighbouring bytes must come through unchanged.
            ASSERT_EQ(string_text(text), "\"" + filler.substr(0, at) + escaped + filler.substr(at) + "\"") << at;
        }
    }
    // Long texts, dense and sparse in escapes, across the writer's blocks.
    for (const std::size_t gap : {0, 1, 5, 700, 3000, 9000}) {
        std::string text, expected = "\"";
        for (int k = 0; k < 4000; ++k) {
            text += std::string(gap, 'a') + "\"\x01";
            expected += std::string(gap, 'a') + "\\\"\\u0001";
            // Caps the text near 200000 bytes. With gap 9000, each round adds 9002 bytes, so the
            // loop stops after 23 rounds at 207046 bytes. Gap 0 runs all 4000 rounds for 8000
            // bytes.
            if (text.size() > 200000) break;
        }
        ASSERT_EQ(string_text(text), expected + "\"") << gap;
    }
}

// Random texts of every length around the writer's steps and blocks, their
// escapes at every offset: the same text as escaping byte by byte.
TEST(WriteString, RandomTextsMatchEscapingByteByByte) {
    const auto reference = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            // Casting to unsigned char keeps bytes 0x80 and above from comparing as negative, so
            // they fall into the raw branch instead of being escaped.
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default:
                    if (byte < 0x20) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                        out += escape;
                    } else {
                        out += c;
                    }
            }
        }
        return out + "\"";
    };
    // The length 21 is given explicitly because the alphabet contains a NUL byte. The literal is
    // split before "aZ0" so that 'a' is not read as part of the preceding hex escape.
    const std::string alphabet = std::string("\"\\\n\r\t\x01\x1f\x00 \x7f\x80\xff\xc3\xa9" "aZ0{}:,", 21);
    std::mt19937_64 random(5);
    for (int round = 0; round < 3000; ++round) {
        // The first 200 rounds cover every length from 0 to 199 in turn, and later rounds pick
        // lengths below 9000 at random.
        const std::size_t size = round < 200 ? static_cast<std::size_t>(round) : random() % 9000;
        const std::size_t clean_run = random() % 40;  // clean bytes between escapes, on average
        std::string text(size, 'x');
        for (char& c : text) {
            // Each byte is replaced with probability 1/(clean_run + 1), so a clean_run of 0 makes
            // every byte drawn from the alphabet.
            if (random() % (clean_run + 1) == 0) c = alphabet[random() % alphabet.size()];
        }
        ASSERT_EQ(string_text(text), reference(text)) << round;
    }
}

// An empty document still writes all five top-level keys, each with an empty value, in this order.
TEST(DocumentJson, EmptyDocumentHasEveryKeyInOrder) {
    EXPECT_EQ(json::document_json(measurement::measurement("text", {})),
              R"({"format":"text","scans":[],"datasets":[],"metadata":{},"warnings":[]})");
}

// Covers every scan field. In the expected text, columns precede header, and signals follow
// metadata.
TEST(DocumentJson, ScanColumnsCandidatesAndMaps) {
    MeasurementScan scan;
    scan.id = "s1";
    scan.label = "first";
    scan.header = "a\tb\nc \xC2\xB5";
    // NaN and both infinities in column values are written as null inside the array.
    scan.columns.push_back({"I0", std::nullopt, {1.0, kNaN, 2.5, kInf, -kInf}});
    // A repeated column name is written again as its own entry, and present units become a string
    // instead of null.
    scan.columns.push_back({"I0", "eV", {}});
    // Metadata is written with keys sorted by byte value, so "B" (uppercase) comes before "a" and
    // "b".
    scan.metadata = {{"b", "1"}, {"B", "2"}, {"a", "3"}};
    // Each energy variant and each signal variant becomes an object with a "kind" plus that
    // variant's own fields. An empty detector list is written as [].
    scan.signals.push_back({"t", {2, EnergyKev{}, SignalTransmission{0, 1}}});
    scan.signals.push_back({"f", {0, EnergyOffsetEv{-0.5}, SignalRatio{{3, 4}, 1}}});
    scan.signals.push_back({"d", {1, EnergyBragg{3.1355, 0.001}, SignalDirect{7}}});
    scan.signals.push_back({"e", {0, EnergyEv{}, SignalRatio{{}, 0}}});
    scan.warnings = {"w1", "w2"};
    Measurement document = measurement::measurement("x15b", {});
    document.scans.push_back(scan);
    document.metadata = {{"k", "v"}};
    document.warnings = {"Source was gzip-compressed."};

    EXPECT_EQ(json::document_json(document),
              R"({"format":"x15b","scans":[{"id":"s1","label":"first","columns":[)"
              R"({"name":"I0","units":null,"values":[1.0,null,2.5,null,null]},)"
              R"({"name":"I0","units":"eV","values":[]}],)"
              "\"header\":\"a\\tb\\nc \xC2\xB5\","
              R"("metadata":{"B":"2","a":"3","b":"1"},"signals":[)"
              R"({"name":"t","mapping":{"energy_column":2,"energy":{"kind":"kev"},)"
              R"("signal":{"kind":"transmission","incident":0,"transmitted":1}}},)"
              R"({"name":"f","mapping":{"energy_column":0,"energy":{"kind":"offset_ev","offset_ev":-0.5},)"
              R"("signal":{"kind":"ratio","detectors":[3,4],"incident":1}}},)"
              R"({"name":"d","mapping":{"energy_column":1,)"
              R"("energy":{"kind":"bragg","d_spacing":3.1355,"degrees_per_unit":0.001},)"
              R"("signal":{"kind":"direct","column":7}}},)"
              R"({"name":"e","mapping":{"energy_column":0,"energy":{"kind":"ev"},)"
              R"("signal":{"kind":"ratio","detectors":[],"incident":0}}}],)"
              R"("warnings":["w1","w2"]}],"datasets":[],"metadata":{"k":"v"},)"
              R"("warnings":["Source was gzip-compressed."]})");
}

// A missing imaginary part is written as null. A present one is written as an array even if its
// only value is NaN.
TEST(DocumentJson, DatasetsWithAndWithoutImaginaryParts) {
    Measurement document = measurement::measurement("hdf5", {});
    document.datasets.push_back({"/entry/data", {2, 3}, {1, 2, 3, 4, 5, 6}, std::nullopt, {{"units", "eV"}}});
    // An empty shape is written as [], and 1e-7 lies below the plain range, so it is written in
    // exponent form.
    document.datasets.push_back({"/z", {}, {1e-7}, std::vector<double>{kNaN}, {}});
    EXPECT_EQ(json::document_json(document),
              R"({"format":"hdf5","scans":[],"datasets":[)"
              R"({"path":"/entry/data","shape":[2,3],"values":[1.0,2.0,3.0,4.0,5.0,6.0],)"
              R"("imaginary":null,"attributes":{"units":"eV"}},)"
              R"({"path":"/z","shape":[],"values":[1e-7],"imaginary":[null],"attributes":{}}],)"
              R"("metadata":{},"warnings":[]})");
}

// Writes one array of doubles through write_float_array, which gives the reference text each
// repeated array is compared with.
std::string array_text(const std::vector<double>& values) {
    std::string out;
    json::write_float_array(out, values);
    return out;
}

// Arrays equal to one written before share its text; arrays that differ in
// one bit, in length or in order are written as themselves, in either output.
TEST(DocumentJson, RepeatedArraysKeepTheirOwnText) {
    std::vector<double> base(40);
    // Values 1/3, 1/4 and so on have long decimal expansions, so arrays that differ anywhere give
    // visibly different texts.
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = 1.0 / static_cast<double>(i + 3);
    auto changed = base;
    // nextafter changes only the lowest bit of the last value, so the array differs from base by
    // one bit.
    changed.back() = std::nextafter(changed.back(), 1.0);
    auto zero = base;
    // 0.0 and -0.0 compare equal with == but are written as "0.0" and "-0.0", so these two arrays
    // must still give different texts.
    zero[5] = 0.0;
    auto negative_zero = base;
    negative_zero[5] = -0.0;
    auto longer = base;
    longer.push_back(2.0);
    const std::vector<double> shorter(base.begin(), base.end() - 1);
    const std::vector<double> reversed(base.rbegin(), base.rend());
    const std::vector<double> short_list(base.begin(), base.begin() + 3);
    // base, zero and short_list each come back after other arrays, so a repeat never sits only
    // next to its first copy.
    const std::vector<std::vector<double>> arrays = {base,   changed, base,    zero,     negative_zero, zero,
                                                     longer, shorter, reversed, short_list, short_list, base};

    Measurement document = measurement::measurement("hdf5", {});
    MeasurementScan scan;
    scan.columns.push_back({"a", std::nullopt, changed});
    scan.columns.push_back({"b", std::nullopt, base});
    document.scans.push_back(scan);
    std::string expected = R"({"format":"hdf5","scans":[{"id":"","label":"","columns":[{"name":"a","units":null,"values":)" +
                           array_text(changed) + R"(},{"name":"b","units":null,"values":)" + array_text(base) +
                           R"(}],"header":"","metadata":{},"signals":[],"warnings":[]}],"datasets":[)";
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        // Odd entries carry negative_zero as their imaginary part, so that array is written many
        // times as well.
        const bool complex = i % 2 == 1;
        document.datasets.push_back({"/d", {arrays[i].size()}, arrays[i],
                                     complex ? std::optional(negative_zero) : std::nullopt, {}});
        if (i > 0) expected += ',';
        expected += R"({"path":"/d","shape":[)" + std::to_string(arrays[i].size()) + R"(],"values":)" +
                    array_text(arrays[i]) + R"(,"imaginary":)" + (complex ? array_text(negative_zero) : "null") +
                    R"(,"attributes":{}})";
    }
    expected += R"(],"metadata":{},"warnings":[]})";
    EXPECT_EQ(json::document_json(document), expected);
    // document_text must give the same bytes as document_json for the same document.
    EXPECT_EQ(json::document_text(document).view(), expected);
}

// Texts with many escapes outgrow the reserved estimate, across the size
// at which the buffer moves to huge pages; both outputs stay the same.
TEST(DocumentJson, EscapeDenseTextsOutgrowTheEstimate) {
    const std::size_t sizes[] = {1, 1000, std::size_t{6} << 20};
    for (const std::size_t size : sizes) {
        // Every seventh byte is \x01, which takes six output bytes, and the rest are quotes taking
        // two. For size 1000 that is 143 × 6 + 857 × 2 = 2572 bytes, plus the two enclosing
        // quotes.
        std::string text(size, '"');
        for (std::size_t i = 0; i < size; i += 7) text[i] = '\x01';
        Measurement document = measurement::measurement("text", {});
        document.metadata = {{"k", text}};
        const std::string expected =
            R"({"format":"text","scans":[],"datasets":[],"metadata":{"k":)" + string_text(text) + R"(},"warnings":[]})";
        ASSERT_EQ(json::document_json(document), expected) << size;
        ASSERT_EQ(json::document_text(document).view(), expected) << size;
    }
}

}  // namespace
