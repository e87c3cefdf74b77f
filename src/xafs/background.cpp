#include "xafs/background.h"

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

}  // namespace xafs
