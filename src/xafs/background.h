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
#include "xafs/window.h"

namespace xafs {

enum class AUTOBKSolver { TrustRegionDogLeg, LegacyLm, LinearDirect };
enum class AUTOBKClampScalePolicy { FixedPenalty, Fixed, TwoPass };

const char* name(AUTOBKSolver solver);
const char* name(AUTOBKClampScalePolicy policy);
std::optional<AUTOBKSolver> parse_autobk_solver(std::string_view text);
std::optional<AUTOBKClampScalePolicy> parse_clamp_scale_policy(std::string_view text);

struct AUTOBKSpline;  // the spline problem record, background/autobk_spline.h

// The defaults of an AUTOBK record: its member initialisers and the
// resolution of unset settings both read them. ek0, nknots and kmax have none
// (they follow the data).
struct AUTOBKDefaults {
    double rbkg = 1.0;
    double kmin = 0.0;
    double kstep = 0.05;
    std::int32_t nclamp = 3;
    std::int32_t clamp_lo = 0;
    std::int32_t clamp_hi = 1;
    double clamp_lambda = 0.001;
    std::int32_t nfft = 2048;
    std::int32_t kweight = 1;
    double dk = 0.1;
    double linear_regularization = 0.0001;
    double linear_condition_limit = 1e8;
    double linear_residual_ratio_limit = 1.05;
    bool linear_fallback_to_lm = true;
    bool linear_workspace_cache = true;
    FTWindow window = FTWindow::Hanning;
    AUTOBKSolver solver = AUTOBKSolver::LinearDirect;
    // The default record's value; an unset one resolves by linear_fallback_to_lm
    // (fallback_solver_for).
    AUTOBKSolver linear_fallback_solver = AUTOBKSolver::TrustRegionDogLeg;
    AUTOBKClampScalePolicy clamp_scale_policy = AUTOBKClampScalePolicy::FixedPenalty;
};
inline constexpr AUTOBKDefaults kAUTOBKDefaults{};

// What an unset linear_fallback_solver resolves to: only an explicit "no LM
// fallback" selects the trust-region solver.
constexpr AUTOBKSolver fallback_solver_for(bool fallback_to_lm) {
    return fallback_to_lm ? AUTOBKSolver::LegacyLm : AUTOBKSolver::TrustRegionDogLeg;
}

// Settings and last results of AUTOBK spline background removal.
struct AUTOBK {
    std::optional<double> ek0;  // eV; unset uses the normalization E0
    std::optional<double> rbkg = kAUTOBKDefaults.rbkg;
    std::optional<std::int32_t> nknots;
    std::optional<double> kmin = kAUTOBKDefaults.kmin;
    std::optional<double> kmax;
    std::optional<double> kstep = kAUTOBKDefaults.kstep;
    std::optional<std::int32_t> nclamp = kAUTOBKDefaults.nclamp;
    std::optional<std::int32_t> clamp_lo = kAUTOBKDefaults.clamp_lo;
    std::optional<std::int32_t> clamp_hi = kAUTOBKDefaults.clamp_hi;
    std::optional<double> clamp_lambda = kAUTOBKDefaults.clamp_lambda;
    std::optional<std::int32_t> nfft = kAUTOBKDefaults.nfft;
    std::optional<std::int32_t> kweight = kAUTOBKDefaults.kweight;
    std::optional<double> dk = kAUTOBKDefaults.dk;
    std::optional<double> linear_regularization = kAUTOBKDefaults.linear_regularization;
    std::optional<double> linear_condition_limit = kAUTOBKDefaults.linear_condition_limit;
    std::optional<double> linear_residual_ratio_limit = kAUTOBKDefaults.linear_residual_ratio_limit;
    std::optional<bool> linear_fallback_to_lm = kAUTOBKDefaults.linear_fallback_to_lm;
    std::optional<bool> linear_workspace_cache = kAUTOBKDefaults.linear_workspace_cache;
    FTWindow window = kAUTOBKDefaults.window;
    std::optional<AUTOBKSolver> solver = kAUTOBKDefaults.solver;
    std::optional<AUTOBKSolver> linear_fallback_solver = kAUTOBKDefaults.linear_fallback_solver;
    std::optional<AUTOBKClampScalePolicy> clamp_scale_policy = kAUTOBKDefaults.clamp_scale_policy;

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

// The settings the spline solvers read, each one resolved: an unset setting
// of the record takes its default as fill_parameter resolves it. Built from
// the record wherever a solver is entered.
struct AUTOBKSolveSettings {
    AUTOBKSolver solver;
    AUTOBKClampScalePolicy clamp_scale_policy;
    std::int32_t nclamp;
    double clamp_lambda;
    double linear_regularization;
    double linear_condition_limit;
    double linear_residual_ratio_limit;
    bool linear_fallback_to_lm;
    bool linear_workspace_cache;
    AUTOBKSolver linear_fallback_solver;

    AUTOBKSolveSettings(const AUTOBK& record);  // NOLINT: the record converts implicitly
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
