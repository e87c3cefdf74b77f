// Beamline families recognised from the first lines of a text.
#include <gtest/gtest.h>

#include "measurement/beamlines/identify.h"

namespace {

// One parameter: the text given to identify and the key expected from it.
struct IdentifyCase {
    const char* text;
    const char* key;  // nullptr: none
};

class Identify : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, FirstLinesDecide) {
    const auto key = measurement::beamlines::identify(GetParam().text);
    if (GetParam().key == nullptr) {
        // The streamed *key is evaluated only when EXPECT_FALSE fails, that is, when a key was
        // found, so it names the unexpected key.
        EXPECT_FALSE(key) << *key;
    } else {
        EXPECT_EQ(key.value_or("<none>"), GetParam().key);
    }
}

// The marker must sit where expected: "BM23 at E.S.R.F." on one line, and "B18-CORE XAS" on the
// line after "Diamond" but not two lines after. CRLF endings and leading spaces pass, and empty
// text yields no key.
INSTANTIATE_TEST_SUITE_P(
    Cases, Identify,
    ::testing::Values(IdentifyCase{"# CLS Data Acquisition\n", "cls_acquisition"},
                      IdentifyCase{"  SSRL MicroEXAFS Data Collector 2\n", "ssrl_micro"},
                      IdentifyCase{"SSRL EXAFS Data Collector 1.3\n", nullptr},
                      IdentifyCase{"BM23 at E.S.R.F.\r\n", "bm23"}, IdentifyCase{"BM23\nE.S.R.F.\n", nullptr},
                      IdentifyCase{"Diamond\r\n# B18-CORE XAS\n", "b18"},
                      IdentifyCase{"Diamond\nx\nB18-CORE XAS\n", nullptr},
                      IdentifyCase{"x\nexafs_region\n#exafsscan\n", "aps_12bm"}, IdentifyCase{"", nullptr}));

}  // namespace
