// The anchored substring search finds what string_view::find finds, also
// when the anchor byte is everywhere and the search changes method midway.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "measurement/text/find.h"

using measurement::text::find_text;

namespace {

TEST(FindText, AgreesWithStringViewFind) {
    // The fixed seed makes every round, and any failure, reproducible.
    std::mt19937 rng(3);
    const std::string alphabet = "xxxxxxxxs#Sae\n %d";
    const std::string needles[] = {"exafsscan", "\n#S ", "%d", "xsx", "Dat", "x"};
    for (int round = 0; round < 4000; ++round) {
        std::string haystack;
        // One round in four uses a haystack of up to 30000 characters, mostly 'x', so a needle
        // starting with 'x' finds its first byte almost everywhere.
        const std::size_t length = (round % 4 == 0) ? rng() % 30000 : rng() % 40;
        for (std::size_t i = 0; i < length; ++i) haystack += alphabet[rng() % alphabet.size()];
        const std::string& needle = needles[rng() % std::size(needles)];
        // Half the rounds insert the needle at a random place, so both found and not-found results
        // are checked.
        if (rng() % 2) haystack.insert(rng() % (haystack.size() + 1), needle);
        // The start can lie up to two past the haystack's end.
        const std::size_t from = rng() % (haystack.size() + 3);
        ASSERT_EQ(find_text(haystack, needle, from), std::string_view(haystack).find(needle, from))
            << "round " << round;
    }
}

TEST(FindText, EdgesOfTheText) {
    // An empty haystack, a needle longer than the haystack, and a start at or past the end all
    // give npos, as string_view::find does.
    EXPECT_EQ(find_text("", "a"), std::string_view::npos);
    EXPECT_EQ(find_text("abc", "abc"), 0u);
    EXPECT_EQ(find_text("abc", "abcd"), std::string_view::npos);
    EXPECT_EQ(find_text("abcabc", "abc", 1), 3u);
    EXPECT_EQ(find_text("abc", "c", 3), std::string_view::npos);
    EXPECT_EQ(find_text("abc", "c", 9), std::string_view::npos);
}

}  // namespace
