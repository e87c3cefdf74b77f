#include <gtest/gtest.h>

#include <string>

#include "measurement/text/raw_bytes.h"

namespace {

using measurement::text::RawBytes;

// Each byte at every position of a line, in and after the sixteen-byte
// blocks, for lines cut at line feeds and at carriage returns: the line end
// is found where it is and the byte is told apart (the other line end is
// unclean).
TEST(RawBytes, FindsTheLineEndAndTellsEachByteAtEveryPosition) {
    struct Byte {
        char c;
        bool non_ascii, unclean;
    };
    for (const char line_end : {'\n', '\r'}) {
        const char other_end = line_end == '\n' ? '\r' : '\n';
        const Byte bytes[] = {{'a', false, false}, {'\xC3', true, false}, {'\0', false, true}, {other_end, false, true}};
        for (const Byte& b : bytes) {
            for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 40u}) {
                for (std::size_t at = 0; at < length; ++at) {
                    std::string text(length, 'x');
                    text[at] = b.c;
                    text += line_end;
                    text += "next line";
                    RawBytes check;
                    const char* found = measurement::text::find_line_end_checked(text.data(), text.data() + text.size(),
                                                                                 check, line_end);
                    ASSERT_EQ(found, text.data() + length);
                    EXPECT_EQ(check.non_ascii, b.non_ascii) << int(line_end) << " " << length << " " << at;
                    EXPECT_EQ(check.unclean, b.unclean) << int(line_end) << " " << length << " " << at;
                }
            }
        }
        RawBytes check;
        const std::string last = std::string(20, 'x') + other_end;
        EXPECT_EQ(measurement::text::find_line_end_checked(last.data(), last.data() + last.size(), check, line_end),
                  nullptr);
        EXPECT_TRUE(check.unclean);
        RawBytes whole;
        measurement::text::check_bytes(std::string(40, 'x') + line_end + std::string(30, 'y') + "\xE9", whole, line_end);
        EXPECT_TRUE(whole.non_ascii);
        EXPECT_FALSE(whole.unclean);
    }
}

}  // namespace
