#include <gtest/gtest.h>

#include <string>

#include "measurement/text/raw_bytes.h"

namespace {

using measurement::text::RawBytes;

// Each byte at every position of a line, in and after the sixteen-byte
// blocks: the line feed is found where it is and the byte is told apart.
TEST(RawBytes, FindsTheLineFeedAndTellsEachByteAtEveryPosition) {
    struct Byte {
        char c;
        bool non_ascii, unclean;
    };
    const Byte bytes[] = {{'a', false, false}, {'\xC3', true, false}, {'\0', false, true}, {'\r', false, true}};
    for (const Byte& b : bytes) {
        for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 40u}) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'x');
                text[at] = b.c;
                text += "\nnext line";
                RawBytes check;
                const char* feed = measurement::text::find_line_feed_checked(text.data(), text.data() + text.size(), check);
                ASSERT_EQ(feed, text.data() + length);
                EXPECT_EQ(check.non_ascii, b.non_ascii) << length << " " << at;
                EXPECT_EQ(check.unclean, b.unclean) << length << " " << at;
            }
        }
    }
    RawBytes check;
    const std::string last = std::string(20, 'x') + "\r";
    EXPECT_EQ(measurement::text::find_line_feed_checked(last.data(), last.data() + last.size(), check), nullptr);
    EXPECT_TRUE(check.unclean);
    RawBytes whole;
    measurement::text::check_bytes(std::string(40, 'x') + "\n" + std::string(30, 'y') + "\xE9", whole);
    EXPECT_TRUE(whole.non_ascii);
    EXPECT_FALSE(whole.unclean);
}

}  // namespace
