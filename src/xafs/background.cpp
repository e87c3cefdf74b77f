#include "xafs/background.h"

#include <cmath>

namespace xafs {

const char* name(AUTOBKSolver solver) {
    switch (solver) {
        case AUTOBKSolver::TrustRegionDogLeg: return "TrustRegionDogLeg";
        case AUTOBKSolver::LegacyLm: return "LegacyLm";
        case AUTOBKSolver::LinearDirect: return "LinearDirect";
    }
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
    auto resolve = [](auto& field, auto value) {
        if (!field) field = value;
    };
    resolve(rbkg, 1.0);
    resolve(kmin, 0.0);
    resolve(kstep, 0.05);
    resolve(nclamp, 3);
    resolve(clamp_lo, 0);
    resolve(clamp_hi, 1);
    resolve(nfft, 2048);
    resolve(kweight, 1);
    resolve(dk, 0.1);
    resolve(solver, AUTOBKSolver::LinearDirect);
    resolve(clamp_scale_policy, AUTOBKClampScalePolicy::FixedPenalty);
    resolve(clamp_lambda, 0.001);
    resolve(linear_regularization, 0.0001);
    resolve(linear_condition_limit, 1e8);
    resolve(linear_residual_ratio_limit, 1.05);
    // The fallback follows the flag as the caller left it: only an explicit
    // "no LM fallback" selects the trust-region solver.
    resolve(linear_fallback_solver, linear_fallback_to_lm.value_or(true)
                                        ? AUTOBKSolver::LegacyLm
                                        : AUTOBKSolver::TrustRegionDogLeg);
    resolve(linear_fallback_to_lm, true);
    resolve(linear_workspace_cache, true);
}

Result<void, BackgroundError> AUTOBK::build_knot_domain(const Vector& anchor_k) {
    const double nan = std::nan("");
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
    Vector values(static_cast<Eigen::Index>(std::ceil(x)));
    for (Eigen::Index i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
    return values;
}

}  // namespace xafs
