// TEMPORARY placeholder until the Fourier transforms are built.
#include "xafs/xrayfft.h"

namespace xafs {
Result<void, FFTError> XrayFFTF::xftf(const Vector&, const Vector&) {
    return unexpected(FFTError::window_failed("not built yet"));
}
Result<void, FFTError> XrayFFTR::xftr(const Vector&, const HalfSpectrum&) {
    return unexpected(FFTError::window_failed("not built yet"));
}
}  // namespace xafs
