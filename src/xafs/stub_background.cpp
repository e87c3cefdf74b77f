// TEMPORARY placeholder until AUTOBK background removal is built.
#include "xafs/background.h"

namespace xafs {
Result<void, BackgroundError> AUTOBK::calc_background(const Vector&, const Vector&,
                                                      NormalizationMethod&) {
    return unexpected(BackgroundError::failed("not built yet"));
}
}  // namespace xafs
