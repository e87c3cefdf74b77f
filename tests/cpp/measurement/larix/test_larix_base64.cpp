/*
 * Checks the Larix base64 codec. Encoding must give the standard padded form for inputs of every
 * length modulo three, and decoding must reverse it. Decoding must also refuse non-canonical text
 * with an error that names the offset or length at fault.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measurement/larix/base64.h"

using namespace measurement::larix;

namespace {

// Copies every character of the view into bytes, so the NUL byte in the explicitly sized last case
// survives as data.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(LarixBase64, RoundTripsEveryTailLength) {
    // Inputs of lengths 0 through 6 cover each tail: one leftover byte is padded with two '=' and
    // two leftover bytes with one.
    const struct {
        std::string_view raw, encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}, {std::string_view("\xff\xfe\x00\x01", 4), "//4AAQ=="}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64::encode(bytes_of(c.raw)), c.encoded);
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(base64::decode(c.encoded, out)) << c.encoded;
        EXPECT_EQ(out, bytes_of(c.raw));
    }
}

TEST(LarixBase64, RejectsAnythingButTheCanonicalForm) {
    const struct {
        std::string_view text, error;
    } cases[] = {
        {"Zh==", "nonzero unused bits at offset 1"},   // "f" with a stray low bit
        {"Zm9=", "nonzero unused bits at offset 2"},
        {"Zm9vYmFy\nAAA", "invalid symbol at offset 8"},  // a line break in place of one symbol
        {"Zm9v-_==", "invalid symbol at offset 4"},     // URL-safe alphabet
        {"Zg=a", "invalid padding at offset 2"},
        {"=AAA", "invalid padding at offset 0"},
        {"A===", "invalid padding at offset 1"},
        {"====", "invalid padding at offset 0"},
        {"Zg=", "invalid length 3"},
        {"Zg", "invalid length 2"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out;
        // The error text gives the offset where decoding stopped, or the length when it is not a
        // multiple of four.
        const auto result = base64::decode(c.text, out);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}

}  // namespace
