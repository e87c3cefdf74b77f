// TEMPORARY placeholder until edge finding and normalization are built.
#include "xafs/normalization.h"
#include "xafs/xafsutils.h"

namespace xafs {
Result<double, std::string> find_e0(const Vector&, const Vector&) {
    return unexpected(std::string("edge finding is not built yet"));
}
Result<void, NormalizationError> PrePostEdge::normalize(const Vector&, const Vector&) {
    return unexpected(NormalizationError::failed("not built yet"));
}
}  // namespace xafs
