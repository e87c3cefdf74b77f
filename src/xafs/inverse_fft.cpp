// The inverse (R to q) transform: input check, core and settings record.
#include "xafs/inverse_fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "xafs/fft_plan_cache.h"
#include "xafs/numeric.h"

namespace xafs {

namespace inverse_fft {

using namespace transform;

Result<void, FFTError> validate(std::span<const double> r, const XrayFFTR& s) {
    const bool all_finite = std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
    if (r.size() < 2 || !all_finite)
        return unexpected(FFTError::invalid_parameter(
            "r", "requires at least two finite, uniformly spaced values starting at zero"));

    // Only now that r[1] exists: its spacing and a tolerance relative to it.
    const double b = r[1] - r[0];
    // The tolerance is relative to the spacing but never below 1e-8: a spacing of 0.03 gives 1e-8,
    // and a spacing of 100 gives 1e-6.
    const double tol = std::max(std::fabs(b), 1.0) * 1e-8;
    // The spacing must be positive and r[0] must lie within tol of zero. Each later step must then
    // match the first step b within tol.
    bool uniform = b > 0.0 && std::fabs(r[0]) <= tol;
    for (std::size_t i = 1; uniform && i < r.size(); ++i) uniform = std::fabs(r[i] - r[i - 1] - b) <= tol;
    if (!uniform)
        return unexpected(
            FFTError::invalid_parameter("r", "must be a uniformly increasing grid starting at zero"));

    // nfft is checked only when set; an unset nfft takes the default later in fill_parameter.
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

    // This check applies only when both are given, and equal values are rejected.
    if (s.rmin && s.rmax && !(*s.rmin < *s.rmax))
        return unexpected(FFTError::invalid_parameter("rmin/rmax", "requires rmin < rmax"));

    // A given kstep must reproduce the R spacing as π/(nfft·kstep), with an unset nfft taken at
    // its default. For example, nfft 2048 with kstep 0.05 requires a spacing of π/102.4, about
    // 0.03068.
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
    // m counts the positive bins copied. With c of length 1025 and nfft 2048, h is 1024 and m is
    // 1024, so bins 1..1024 are filled. With nfft 1, h is 0 and nothing past DC is copied.
    const std::size_t m = c.empty() ? 0 : std::min(c.size() - 1, h);
    std::copy_n(c.begin() + 1, m, bins.begin() + 1);
    // The spectrum buffer belongs to the reused per-thread transform, so bins past m are cleared
    // explicitly.
    std::fill(bins.begin() + 1 + static_cast<std::ptrdiff_t>(m), bins.end(), std::complex<double>{});
    // The Nyquist bin of an even length is its own conjugate: real.
    if (nfft % 2 == 0) bins[h] = {bins[h].real(), 0.0};

    transform.inverse();

    // This scale mirrors the forward kstep/√π. With kstep 0.05 and nfft 2048 it is √π/102.4, about
    // 0.01731.
    const double scale = kSqrtPi / kstep / static_cast<double>(nfft);
    const auto signal = transform.signal();
    Vector out(static_cast<Eigen::Index>(nfft));
    for (std::size_t t = 0; t < nfft; ++t) out[static_cast<Eigen::Index>(t)] = signal[t] * scale;
    return out;
}

}  // namespace inverse_fft

namespace {

using namespace transform;

constexpr double kPi = std::numbers::pi;

}  // namespace

// --- inverse transform -------------------------------------------------------

void XrayFFTR::fill_parameter(const Vector& r) {
    const XrayFFTRDefaults& d = kXrayFFTRDefaults;
    // A given rweight is always rewritten through integral_weight; an unset one takes the default.
    rweight = rweight ? integral_weight(*rweight) : d.rweight;
    // rmin and rmax come from the ends of r only when they are unset and r has values; an empty r
    // leaves unset bounds unset.
    if (r.size() > 0) {
        if (!rmin) rmin = r[0];
        if (!rmax) rmax = r[r.size() - 1];
    }
    if (!dr) dr = d.dr;
    if (!nfft) nfft = d.nfft;
    if (!qmax_out) qmax_out = d.qmax_out;
    // This is the relation validate checks, solved for kstep: a spacing of about 0.03068 with nfft
    // 2048 gives 0.05. With fewer than two R points the fallback is used.
    if (!kstep)
        kstep = r.size() >= 2 ? kPi / (r[1] - r[0]) / static_cast<double>(*nfft) : d.fallback_kstep;
}

Result<void, FFTError> XrayFFTR::xftr(const Vector& r, const HalfSpectrum& chir) {
    // Validation runs before fill_parameter, so a rejected call leaves the record untouched.
    if (auto ok = inverse_fft::validate(as_span(r), *this); !ok) return ok;
    try {
        fill_parameter(r);
        const std::size_t n = *nfft;
        const double step = *kstep;

        // Internal R grid over every stored bin, beyond the displayed part.
        const auto bins = static_cast<Eigen::Index>(chir.bins.size());
        // By validate, or by fill_parameter's derivation of kstep, this spacing equals the spacing
        // of r. It is therefore safe to extend the grid over every stored bin.
        const double dr_grid = (kPi / step) / static_cast<double>(n);
        Vector rho(bins);
        for (Eigen::Index i = 0; i < bins; ++i) rho[i] = static_cast<double>(i) * dr_grid;

        auto window_values = ftwindow(rho, rmin, rmax, dr, dr2, window);
        if (!window_values) return unexpected(std::move(window_values).error());
        Vector& w = *window_values;
        // With a positive rweight, the window is scaled by integral_power(rho, rweight) before it
        // weights the bins.
        if (*rweight > 0.0)
            for (Eigen::Index i = 0; i < bins; ++i) w[i] *= integral_power(rho[i], *rweight);

        std::vector<std::complex<double>> weighted(chir.bins.size());
        for (std::size_t i = 0; i < weighted.size(); ++i)
            weighted[i] = chir.bins[i] * w[static_cast<Eigen::Index>(i)];
        Vector signal = inverse_fft::inverse(weighted, n, step);

        // This is the last q index, floor(qmax_out/kstep), capped at the last signal sample.
        // qmax_out 10 with kstep 0.05 gives index 200, so q holds 201 points from 0 to 10.
        const double q_last = std::min(std::floor(*qmax_out / step),
                                       static_cast<double>(signal.size() - 1));
        const std::size_t n_q = floor_to_size(q_last);
        Vector q_axis(static_cast<Eigen::Index>(n_q + 1));
        for (std::size_t i = 0; i <= n_q; ++i)
            q_axis[static_cast<Eigen::Index>(i)] = static_cast<double>(i) * step;

        // Results are replaced only here, after every step has succeeded; earlier failures keep
        // the previous q and chiq. The settings, however, are already resolved.
        q = std::move(q_axis);
        chiq = std::move(signal);
        return {};
    } catch (const std::bad_alloc&) {
        // Memory exhaustion is reported as an nfft error. The settings that fill_parameter has
        // already resolved stay in the record.
        return unexpected(FFTError::invalid_parameter("nfft", "too large for the available memory"));
    }
}

OptVector XrayFFTR::get_chiq() const {
    if (!q || !chiq) return std::nullopt;
    // This covers both results: if either is absent, the function gives nothing. Otherwise chiq is
    // cut to the shorter of the two lengths.
    return Vector(chiq->head(std::min(q->size(), chiq->size())));
}

}  // namespace xafs
