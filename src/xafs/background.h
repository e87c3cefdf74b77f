// AUTOBK background removal: settings records and the algorithm.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "xafs/errors.h"
#include "xafs/normalization.h"
#include "xafs/result.h"
#include "xafs/vector.h"
#include "xafs/xafsutils.h"

namespace xafs {

enum class AUTOBKSolver { TrustRegionDogLeg, LegacyLm, LinearDirect };
enum class AUTOBKClampScalePolicy { FixedPenalty, Fixed, TwoPass };

const char* name(AUTOBKSolver solver);
const char* name(AUTOBKClampScalePolicy policy);
std::optional<AUTOBKSolver> parse_autobk_solver(std::string_view text);
std::optional<AUTOBKClampScalePolicy> parse_clamp_scale_policy(std::string_view text);

struct AUTOBKSpline;  // the spline problem record, background/autobk_spline.h

// Settings and last results of AUTOBK spline background removal. The member
// initialisers are the defaults of the default record.
struct AUTOBK {
    std::optional<double> ek0;  // eV; unset uses the normalization E0
    std::optional<double> rbkg = 1.0;
    std::optional<std::int32_t> nknots;
    std::optional<double> kmin = 0.0;
    std::optional<double> kmax;
    std::optional<double> kstep = 0.05;
    std::optional<std::int32_t> nclamp = 3;
    std::optional<std::int32_t> clamp_lo = 0;
    std::optional<std::int32_t> clamp_hi = 1;
    std::optional<double> clamp_lambda = 0.001;
    std::optional<std::int32_t> nfft = 2048;
    std::optional<std::int32_t> kweight = 1;
    std::optional<double> dk = 0.1;
    std::optional<double> linear_regularization = 0.0001;
    std::optional<double> linear_condition_limit = 1e8;
    std::optional<double> linear_residual_ratio_limit = 1.05;
    std::optional<bool> linear_fallback_to_lm = true;
    std::optional<bool> linear_workspace_cache = true;
    FTWindow window = FTWindow::Hanning;
    std::optional<AUTOBKSolver> solver = AUTOBKSolver::LinearDirect;
    std::optional<AUTOBKSolver> linear_fallback_solver = AUTOBKSolver::TrustRegionDogLeg;
    std::optional<AUTOBKClampScalePolicy> clamp_scale_policy = AUTOBKClampScalePolicy::FixedPenalty;

    // Extracts chi(k) from (energy, mu), reading E0 and the edge step from the
    // normalization settings, which it may rerun. Resolved settings are
    // written back into this record, in place, even when a later step fails.
    Result<void, BackgroundError> calc_background(const Vector& energy, const Vector& mu,
                                                  NormalizationMethod& normalization);

    // --- background removal driver ---------------------------------------
    // The same on a spectrum that may have no normalization selection yet:
    // automatic PrePostEdge settings seeded with ek0 are installed first.
    Result<void, BackgroundError> calc_background(const Vector& energy, const Vector& mu,
                                                  std::optional<NormalizationMethod>& normalization);
    // Resolves every unset setting to its default, in place; never fails.
    // ek0, kmax and nknots are left as they are.
    void fill_parameter();
    // The spline's k domain must be a proper interval: the first and last
    // anchor k finite with first < last.
    static Result<void, BackgroundError> build_knot_domain(const Vector& anchor_k);
    // --- end of background removal driver ---------------------------------

    OptVector k;    // uniform k grid from 0 with spacing kstep
    OptVector chi;  // unweighted EXAFS oscillation on k

    void clear_results() {
        k.reset();
        chi.reset();
    }

    // --- spline coefficient solvers (background/*.cpp) -------------------
    // Runs `solver` on the problem (LinearDirect under the Fixed or TwoPass
    // endpoint policy, with the fallback of a rejected direct solve); returns
    // the problem holding the solved coefficients.
    Result<AUTOBKSpline, BackgroundError> solve_spline_problem(AUTOBKSpline problem) const;
    // Levenberg–Marquardt on the problem's residual and exact Jacobian.
    static Result<AUTOBKSpline, BackgroundError> solve_lm_problem(AUTOBKSpline problem);
    // Dog-leg trust region on the problem's residual and exact Jacobian.
    static Result<AUTOBKSpline, BackgroundError> solve_trust_region_problem(AUTOBKSpline problem);
    // --- end of spline coefficient solvers ---------------------------------
};

// Placeholder method: accepted, but running it fails.
struct ILPBkg {};

// Background selector: exactly one of AUTOBK or ILPBkg.
using BackgroundMethod = std::variant<AUTOBK, ILPBkg>;

// --- background removal driver -------------------------------------------

// 0, 1, 2, ... counting up from 0.0 in steps of 1.0 while below x; empty when
// x <= 0 or NaN. The caller bounds x (the driver never passes more than 2^20).
Vector dvector_arange(double x);

// --- end of background removal driver -------------------------------------

}  // namespace xafs
