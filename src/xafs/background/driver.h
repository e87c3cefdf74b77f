// Internal steps of AUTOBK background removal, exposed for their tests.
#pragma once

#include <cstdint>

#include "xafs/background.h"
#include "xafs/errors.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs::autobk_detail {

struct SplineCounts {
    std::int32_t irbkg = 0;  // low-R Fourier bins the objective suppresses
    Eigen::Index nspl = 0;   // spline coefficients (anchors), 5 .. 128
};

// Bin and coefficient counts for a resolved record and the effective kmax:
// about 2 * rbkg * span / pi coefficients, and the bins below the R cutoff
// those coefficients can represent.
SplineCounts spline_counts(const AUTOBK& settings, double kmax_eff);

struct Anchors {
    Vector k;
    Vector value;
};

// nspl anchors evenly spaced over [kmin, kmax_eff], each moved to the data
// sample nearest to it; its value averages that sample (twice) with the
// samples 5 below and 5 above (clamped to the data). data_k and mu hold the
// same samples (from the one at or below E0 on).
Result<Anchors, BackgroundError> place_anchors(const Vector& data_k, const Vector& mu, double kmin,
                                               double kmax_eff, Eigen::Index nspl);

}  // namespace xafs::autobk_detail
