/*
 * Checks the text the library produces: format_float's plain-decimal rendering of doubles, and the
 * display strings of the error types, both on their own and wrapped in XAFSError. One
 * parameterised assertion checks value/text pairs. The other tests compare whole messages, so any
 * change of wording in an error type must be matched here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "xafs/errors.h"
#include "xafs/number_format.h"

using namespace xafs;

namespace {

// One formatting expectation: the double to format and the exact string format_float must return
// for it.
struct FloatCase {
    double value;
    const char* text;
};

class FormatFloat : public ::testing::TestWithParam<FloatCase> {};

// No exponent notation at any magnitude (1e-12 and 1e20 are written out in full), no ".0" on
// integral values, and enough digits to show 0.1 + 0.2's representation error.
TEST_P(FormatFloat, ShortestPlainDecimal) {
    EXPECT_EQ(format_float(GetParam().value), GetParam().text);
}

// NaN prints as "NaN" and the infinities as "inf" and "-inf". The literal 123456.789e-3 must come
// back as 123.456789.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFloat,
    ::testing::Values(FloatCase{1.0, "1"}, FloatCase{0.05, "0.05"},
                      FloatCase{1e-12, "0.000000000001"}, FloatCase{1e8, "100000000"},
                      FloatCase{1e20, "100000000000000000000"}, FloatCase{-2.5, "-2.5"},
                      FloatCase{7000.5, "7000.5"}, FloatCase{0.1 + 0.2, "0.30000000000000004"},
                      FloatCase{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                      FloatCase{std::numeric_limits<double>::infinity(), "inf"},
                      FloatCase{-std::numeric_limits<double>::infinity(), "-inf"},
                      FloatCase{123456.789e-3, "123.456789"}, FloatCase{0.0, "0"}));

// XAFSError adds a category prefix ("data error: ", "normalization error: " and so on), and the
// bare NormalizationError in the fourth check has none. Numbers inside messages follow the
// format_float rules: NaN, a 21-digit 1e20, and 7000 with no decimal point.
TEST(ErrorDisplay, WrappedTexts) {
    EXPECT_EQ(XAFSError(DataError::non_finite_values({0, 5})).to_string(),
              "data error: data contains non-finite values at indices: [0, 5]");
    EXPECT_EQ(XAFSError(DataError::non_monotonic_energy(3, 7000, 7000.5)).to_string(),
              "data error: energy must be monotonic non-decreasing, but energy[3]=7000 is "
              "smaller than previous value 7000.5");
    EXPECT_EQ(XAFSError(NormalizationError::e0_out_of_range(std::nan(""), 1, 2)).to_string(),
              "normalization error: edge energy (e0=NaN) is outside data range [1, 2]");
    EXPECT_EQ(NormalizationError::e0_out_of_range(1e20, 1, 2).to_string(),
              "edge energy (e0=100000000000000000000) is outside data range [1, 2]");
    EXPECT_EQ(XAFSError(NormalizationError::method_not_implemented("MBack normalization"))
                  .to_string(),
              "normalization error: normalization method not implemented: MBack normalization");
    EXPECT_EQ(XAFSError(BackgroundError::not_implemented("ILPBkg background removal")).to_string(),
              "background removal error: background removal feature not implemented: ILPBkg "
              "background removal");
    // from_failure_text files a bare failure message as a data error under "missing required
    // data".
    EXPECT_EQ(XAFSError::from_failure_text("need at least 3 points").to_string(),
              "data error: missing required data: need at least 3 points");
    EXPECT_EQ(XAFSError(IOError::read_failed("data.txt", IoErrorKind::InvalidData)).to_string(),
              "I/O error: failed to read file data.txt: invalid data");
    EXPECT_EQ(XAFSError(FFTError::too_few_points(2, 0, 0, 1)).to_string(),
              "FFT error: FFT requires at least 2 points for k-range [0, 0], got 1");
    // A plain kind carries its fixed text and no category prefix.
    EXPECT_EQ(XAFSError::plain(XAFSError::Kind::NotEnoughDataForXFTR).to_string(),
              "not enough data for XFTR");
}

// A conversion keeps only the source's display text under the target's own heading. The kind of
// the result is the target's category, even when the source is another error type.
TEST(ErrorConversions, KeepOnlyTheDisplayText) {
    const MathError math = MathError::index_out_of_bounds(0, 0);
    EXPECT_EQ(XAFSError(NormalizationError::from(math)).to_string(),
              "normalization error: normalization failed: index 0 out of bounds for array of "
              "length 0");
    EXPECT_EQ(XAFSError(BackgroundError::from(math)).to_string(),
              "background removal error: background calculation failed: index 0 out of bounds "
              "for array of length 0");
    EXPECT_EQ(XAFSError(BackgroundError::from(NormalizationError::failed("x"))).kind(),
              XAFSError::Kind::BackgroundError);
}

}  // namespace
