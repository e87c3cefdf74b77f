#include "xafs/inverse_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "xafs/fft_plan_cache.h"
#include "xafs/numeric.h"

namespace xafs::inverse_fft {

namespace {

constexpr const char* kRangeReason = "must be finite and nonnegative (kstep must be positive)";

bool bad_positive(const std::optional<double>& v) {
    return v && !(std::isfinite(*v) && *v > 0.0);
}
bool bad_nonnegative(const std::optional<double>& v) {
    return v && !(std::isfinite(*v) && *v >= 0.0);  // −0 passes
}

}  // namespace

Result<void, FFTError> validate(std::span<const double> r, const XrayFFTR& s) {
    const bool all_finite = std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
    if (r.size() < 2 || !all_finite)
        return unexpected(FFTError::invalid_parameter(
            "r", "requires at least two finite, uniformly spaced values starting at zero"));

    // Only now that r[1] exists: its spacing and a tolerance relative to it.
    const double b = r[1] - r[0];
    const double tol = std::max(std::fabs(b), 1.0) * 1e-8;
    bool uniform = b > 0.0 && std::fabs(r[0]) <= tol;
    for (std::size_t i = 1; uniform && i < r.size(); ++i) uniform = std::fabs(r[i] - r[i - 1] - b) <= tol;
    if (!uniform)
        return unexpected(
            FFTError::invalid_parameter("r", "must be a uniformly increasing grid starting at zero"));

    if (s.nfft && *s.nfft < 2) return unexpected(FFTError::invalid_parameter("nfft", "must be at least 2"));
    if (s.nfft && *s.nfft > kMaxNfft)
        return unexpected(FFTError::invalid_parameter(
            "nfft", "must be at most " + std::to_string(kMaxNfft)));

    if (bad_positive(s.kstep)) return unexpected(FFTError::invalid_parameter("kstep", kRangeReason));
    const std::pair<const char*, const std::optional<double>*> nonnegative[] = {
        {"qmax_out", &s.qmax_out}, {"rweight", &s.rweight}, {"dr", &s.dr},
        {"dr2", &s.dr2},           {"rmin", &s.rmin},       {"rmax", &s.rmax}};
    for (const auto& [name, value] : nonnegative)
        if (bad_nonnegative(*value)) return unexpected(FFTError::invalid_parameter(name, kRangeReason));

    if (s.rmin && s.rmax && !(*s.rmin < *s.rmax))
        return unexpected(FFTError::invalid_parameter("rmin/rmax", "requires rmin < rmax"));

    if (s.kstep) {
        const double n = static_cast<double>(s.nfft.value_or(kXrayFFTRDefaults.nfft));
        if (std::fabs(std::numbers::pi / (n * *s.kstep) - b) > tol)
            return unexpected(FFTError::invalid_parameter(
                "kstep/nfft",
                "must match the input R-grid spacing; leave kstep on Auto when changing nfft"));
    }
    return {};
}

Vector inverse(std::span<const std::complex<double>> c, std::size_t nfft, double kstep) {
    if (nfft == 0 || nfft > kMaxNfft) return Vector();
    const std::size_t h = nfft / 2;
    fft::RealTransform& transform = fft::thread_transform(nfft);
    const auto bins = transform.spectrum();  // h + 1 bins: DC, then P[0..h−1]

    // DC: the real part only. Positive frequencies 1..m from c, the rest zero.
    bins[0] = {c.empty() ? 0.0 : c[0].real(), 0.0};
    const std::size_t m = c.empty() ? 0 : std::min(c.size() - 1, h);
    std::copy_n(c.begin() + 1, m, bins.begin() + 1);
    std::fill(bins.begin() + 1 + static_cast<std::ptrdiff_t>(m), bins.end(), std::complex<double>{});
    // The Nyquist bin of an even length is its own conjugate: real.
    if (nfft % 2 == 0) bins[h] = {bins[h].real(), 0.0};

    transform.inverse();

    const double scale = kSqrtPi / kstep / static_cast<double>(nfft);
    const auto signal = transform.signal();
    Vector out(static_cast<Eigen::Index>(nfft));
    for (std::size_t t = 0; t < nfft; ++t) out[static_cast<Eigen::Index>(t)] = signal[t] * scale;
    return out;
}

}  // namespace xafs::inverse_fft
