/*
 * Converts the solver and clamp-scale-policy enums to and from their names, resolves an AUTOBK
 * record's unset settings to defaults, builds the fully resolved AUTOBKSolveSettings view, checks
 * the spline's k domain, and builds integer-valued ranges. Parsing walks each enumerator and
 * compares the text with name(), so the two directions can't drift apart. fill_parameter writes
 * defaults into the record in place. The AUTOBKSolveSettings constructor reads the same defaults
 * without changing the record, and both resolve an unset fallback solver the same way.
 */
#include "xafs/background.h"

#include <cmath>

namespace xafs {

const char* name(AUTOBKSolver solver) {
    switch (solver) {
        case AUTOBKSolver::TrustRegionDogLeg: return "TrustRegionDogLeg";
        case AUTOBKSolver::LegacyLm: return "LegacyLm";
        case AUTOBKSolver::LinearDirect: return "LinearDirect";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "LinearDirect";
}

const char* name(AUTOBKClampScalePolicy policy) {
    switch (policy) {
        case AUTOBKClampScalePolicy::FixedPenalty: return "FixedPenalty";
        case AUTOBKClampScalePolicy::Fixed: return "Fixed";
        case AUTOBKClampScalePolicy::TwoPass: return "TwoPass";
    }
    return "FixedPenalty";
}

// The match is exact and case-sensitive: "LegacyLm" parses, "legacylm" gives nullopt.
std::optional<AUTOBKSolver> parse_autobk_solver(std::string_view text) {
    for (auto s : {AUTOBKSolver::TrustRegionDogLeg, AUTOBKSolver::LegacyLm,
                   AUTOBKSolver::LinearDirect})
        if (text == name(s)) return s;
    return std::nullopt;
}

std::optional<AUTOBKClampScalePolicy> parse_clamp_scale_policy(std::string_view text) {
    for (auto p : {AUTOBKClampScalePolicy::FixedPenalty, AUTOBKClampScalePolicy::Fixed,
                   AUTOBKClampScalePolicy::TwoPass})
        if (text == name(p)) return p;
    return std::nullopt;
}

// --- background removal driver: settings and small helpers ----------------

void AUTOBK::fill_parameter() {
    // Assigns only to an empty optional; a value the caller set stays, even a zero or false.
    auto resolve = [](auto& field, auto value) {
        if (!field) field = value;
    };
    const AUTOBKDefaults& d = kAUTOBKDefaults;
    resolve(rbkg, d.rbkg);
    resolve(kmin, d.kmin);
    resolve(kstep, d.kstep);
    resolve(nclamp, d.nclamp);
    resolve(clamp_lo, d.clamp_lo);
    resolve(clamp_hi, d.clamp_hi);
    resolve(nfft, d.nfft);
    resolve(kweight, d.kweight);
    resolve(dk, d.dk);
    resolve(solver, d.solver);
    resolve(clamp_scale_policy, d.clamp_scale_policy);
    resolve(clamp_lambda, d.clamp_lambda);
    resolve(linear_regularization, d.linear_regularization);
    resolve(linear_condition_limit, d.linear_condition_limit);
    resolve(linear_residual_ratio_limit, d.linear_residual_ratio_limit);
    // The fallback follows the flag as the caller left it.
    resolve(linear_fallback_solver,
            fallback_solver_for(linear_fallback_to_lm.value_or(d.linear_fallback_to_lm)));
    // The flag is filled after the fallback has read it. value_or gives the same flag either way:
    // a flag set to false with the fallback unset yields TrustRegionDogLeg, and an unset flag
    // takes the default true and yields LegacyLm.
    resolve(linear_fallback_to_lm, d.linear_fallback_to_lm);
    resolve(linear_workspace_cache, d.linear_workspace_cache);
}

// Members initialise in declaration order, so linear_fallback_to_lm is already resolved when
// linear_fallback_solver reads it below.
AUTOBKSolveSettings::AUTOBKSolveSettings(const AUTOBK& r)
    : solver(r.solver.value_or(kAUTOBKDefaults.solver)),
      clamp_scale_policy(r.clamp_scale_policy.value_or(kAUTOBKDefaults.clamp_scale_policy)),
      nclamp(r.nclamp.value_or(kAUTOBKDefaults.nclamp)),
      clamp_lambda(r.clamp_lambda.value_or(kAUTOBKDefaults.clamp_lambda)),
      linear_regularization(r.linear_regularization.value_or(kAUTOBKDefaults.linear_regularization)),
      linear_condition_limit(
          r.linear_condition_limit.value_or(kAUTOBKDefaults.linear_condition_limit)),
      linear_residual_ratio_limit(
          r.linear_residual_ratio_limit.value_or(kAUTOBKDefaults.linear_residual_ratio_limit)),
      linear_fallback_to_lm(r.linear_fallback_to_lm.value_or(kAUTOBKDefaults.linear_fallback_to_lm)),
      linear_workspace_cache(
          r.linear_workspace_cache.value_or(kAUTOBKDefaults.linear_workspace_cache)),
      linear_fallback_solver(
          r.linear_fallback_solver.value_or(fallback_solver_for(linear_fallback_to_lm))) {}

Result<void, BackgroundError> AUTOBK::build_knot_domain(const Vector& anchor_k) {
    const double nan = std::nan("");
    // An empty anchor vector gives NaN for both ends. The negated test below rejects it, as it
    // rejects a single point (first == last) or reversed ends.
    const double first = anchor_k.size() > 0 ? anchor_k[0] : nan;
    const double last = anchor_k.size() > 0 ? anchor_k[anchor_k.size() - 1] : nan;
    if (!(std::isfinite(first) && std::isfinite(last) && first < last))
        return unexpected(BackgroundError::insufficient_k_range(first, last));
    return {};
}

Vector dvector_arange(double x) {
    // Counting 0.0, 1.0, ... while below x yields ceil(x) values; integers are
    // exact in double up to 2^53, far beyond any bound the callers allow.
    if (!(x > 0.0)) return Vector();
    // For example, x = 2.5 gives ceil 3, so the values are 0, 1, 2; x = 3 also gives 0, 1, 2,
    // because 3 is not below x.
    Vector values(static_cast<Eigen::Index>(std::ceil(x)));
    for (Eigen::Index i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
    return values;
}

}  // namespace xafs
