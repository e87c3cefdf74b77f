/*
 * Checks that survey_bytes reports whether bytes are all ASCII and whether they hold a NUL or a
 * carriage return. It does so with one marked byte moved across positions of a 12388-byte text,
 * and on empty and short inputs. NUL and CR leave the text ASCII; 0x80 does not.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "measurement/entry/byte_survey.h"

namespace {

using measurement::entry::survey_bytes;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One byte placed at every kind of position: the first block, a later
// chunk, the tail shorter than a block.
class SurveyedByte : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SurveyedByte, IsFoundWherever) {
    const std::size_t size = 3 * 4096 + 100;
    const std::size_t at = GetParam();
    std::string text(size, 'a');
    EXPECT_TRUE(survey_bytes(bytes_of(text)).ascii);

    text[at] = '\0';
    auto found = survey_bytes(bytes_of(text));
    EXPECT_TRUE(found.ascii && found.nul && !found.carriage_return);

    text[at] = '\r';
    found = survey_bytes(bytes_of(text));
    EXPECT_TRUE(found.ascii && !found.nul && found.carriage_return);

    text[at] = '\x80';
    EXPECT_FALSE(survey_bytes(bytes_of(text)).ascii);
}

// Positions sit on both sides of the 64- and 4096-byte boundaries and reach the last byte, index
// 12387 of 3 * 4096 + 100.
INSTANTIATE_TEST_SUITE_P(Positions, SurveyedByte, ::testing::Values(0, 63, 64, 4095, 4096, 8200, 3 * 4096 + 99));

TEST(ByteSurvey, ShortAndEmptyInputs) {
    EXPECT_TRUE(survey_bytes({}).ascii);
    const auto found = survey_bytes(bytes_of(std::string("a\r\0", 3)));
    EXPECT_TRUE(found.ascii && found.nul && found.carriage_return);
    EXPECT_FALSE(survey_bytes(bytes_of("\xC3\xA9")).ascii);
}

}  // namespace
