// Forward (k to R) transform and the bare scaled real FFT it is built on.
//
// Conventions: forward bins X[m] = kstep/√π · Σ_j g[j]·e^{−2πi·jm/nfft}, no
// 1/nfft and no window normalisation; bin m sits at R_m = m·π/(nfft·kstep).
#include "xafs/forward_fft.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <string>

#include "xafs/fft_plan_cache.h"
#include "xafs/interpolate.h"
#include "xafs/numeric.h"

namespace xafs {

namespace {

using namespace transform;

constexpr double kPi = std::numbers::pi;
// Shared by every Larch-grid rejection in prepare; it names all four conditions checked there,
// whichever one failed.
constexpr const char* kLarchGridReason =
    "requires nonnegative k, at least two resampled points, and nfft large enough for kmax+dk2";

Result<void, FFTError> check_nfft(const std::optional<std::size_t>& nfft) {
    // Only an nfft the caller set is checked here; an unset one is filled from the defaults later.
    if (nfft && *nfft < 2) return unexpected(FFTError::invalid_parameter("nfft", "must be at least 2"));
    if (nfft && *nfft > kMaxNfft)
        return unexpected(FFTError::invalid_parameter(
            "nfft", "must be at most " + std::to_string(kMaxNfft)));
    return {};
}

// The caller's settings and data, checked before anything is resolved.
Result<void, FFTError> check_forward(const XrayFFTF& s, const Vector& k, const Vector& chi) {
    // The check order decides which error is reported when several settings are bad: nfft, then
    // kstep, then the nonnegative settings in listed order, then the k limits, then the data.
    if (auto ok = check_nfft(s.nfft); !ok) return ok;
    if (bad_positive(s.kstep)) return unexpected(FFTError::invalid_parameter("kstep", kRangeReason));
    // Pointers to the optional members let one loop check them all, and each name is used in the
    // error text.
    const std::pair<const char*, const std::optional<double>*> nonnegative[] = {
        {"kweight", &s.kweight}, {"dk", &s.dk}, {"dk2", &s.dk2}, {"rmax_out", &s.rmax_out}};
    for (const auto& [name, value] : nonnegative)
        if (bad_nonnegative(*value)) return unexpected(FFTError::invalid_parameter(name, kRangeReason));
    const bool kmin_bad = s.kmin && !std::isfinite(*s.kmin);
    const bool kmax_bad = s.kmax && !std::isfinite(*s.kmax);
    // An unset kmin or kmax skips the order test. Equal limits fail because the comparison is
    // strict.
    const bool order_bad = s.kmin && s.kmax && !(*s.kmin < *s.kmax);
    if (kmin_bad || kmax_bad || order_bad)
        return unexpected(
            FFTError::invalid_parameter("kmin/kmax", "must be finite with kmin < kmax"));
    // A length mismatch is reported with the interpolation_failed kind, matching prepare.
    if (k.size() != chi.size())
        return unexpected(FFTError::interpolation_failed("k/chi length mismatch"));
    // The k-range is reported as 0, 0 because the data have not been inspected yet.
    if (k.size() < 2)
        return unexpected(FFTError::too_few_points(2, 0.0, 0.0, static_cast<std::size_t>(k.size())));
    bool valid = k.allFinite() && chi.allFinite();
    // Requires strict increase. For example, k = {0, 0.05, 0.05} fails at i = 2.
    for (Eigen::Index i = 1; valid && i < k.size(); ++i) valid = k[i - 1] < k[i];
    if (!valid)
        return unexpected(
            FFTError::invalid_parameter("k/chi", "must be finite with strictly increasing k"));
    return {};
}

// g[i] = x[i]^kweight · data[i] for i < count. The integral power is built
// by repeated squaring over the whole vector at once: every element sees the
// same operations as integral_power, in the same order.
Vector weighted_samples(const Vector& x, const Vector& data, Eigen::Index count, double kweight) {
    // Weights above 1024 go element by element through integral_power; smaller ones use the
    // vectorised loop below.
    if (kweight > 1024.0) {
        Vector g(count);
        for (Eigen::Index i = 0; i < count; ++i) g[i] = integral_power(x[i], kweight) * data[i];
        return g;
    }
    Eigen::ArrayXd power = Eigen::ArrayXd::Ones(count);
    Eigen::ArrayXd base = x.head(count).array();
    // Binary exponentiation over the whole array; the cast keeps only kweight's integer part. For
    // kweight 3, the first pass sets power = x and base = x²; the second sets power = x³ and skips
    // the square because n is 1.
    for (auto n = static_cast<unsigned>(kweight); n != 0; n >>= 1) {
        if (n & 1u) power *= base;
        if (n > 1) base *= base;
    }
    return (power * data.head(count).array()).matrix();
}

}  // namespace

// --- bare transform ----------------------------------------------------------

void xftf_fast(std::span<const double> data, std::size_t nfft, double kstep, HalfSpectrum& out) {
    // An out-of-range nfft leaves an empty spectrum with nfft 0 instead of an error, so callers
    // must test out.nfft.
    if (nfft == 0 || nfft > kMaxNfft) {
        out.bins.clear();
        out.nfft = 0;
        return;
    }
    fft::RealTransform& transform = fft::thread_transform(nfft);
    // Data longer than nfft are truncated, and shorter data are zero-padded.
    transform.load_signal(data);
    // Resizing reuses out's storage across calls; forward_into writes straight into it when its
    // alignment matches the scratch's.
    out.bins.resize(nfft / 2 + 1);
    transform.forward_into(out.bins.data());
    // The only normalisation is kstep/√π; there is no 1/nfft factor.
    const double scale = kstep / kSqrtPi;
    for (std::complex<double>& b : out.bins) b *= scale;
    out.nfft = nfft;
}

HalfSpectrum xftf_fast(const Vector& data, std::size_t nfft, double kstep) {
    HalfSpectrum out;
    xftf_fast(as_span(data), nfft, kstep, out);
    return out;
}

std::size_t FFTUtils::realimg(const HalfSpectrum& spectrum, std::size_t n, std::span<double> out) {
    // Limited by the requested count, the bins present and the pairs that fit in out. For example,
    // n = 10 with 6 bins and out.size() = 9 gives m = 4, so 8 values are written.
    const std::size_t m = std::min({n, spectrum.bins.size(), out.size() / 2});
    for (std::size_t i = 0; i < m; ++i) {
        out[2 * i] = spectrum.bins[i].real();
        out[2 * i + 1] = spectrum.bins[i].imag();
    }
    return m;
}

Vector FFTUtils::realimg(const HalfSpectrum& spectrum, std::size_t n) {
    // Sizing out as 2·m lets the span overload fill every element.
    const std::size_t m = std::min(n, spectrum.bins.size());
    Vector out(static_cast<Eigen::Index>(2 * m));
    realimg(spectrum, m, {out.data(), 2 * m});
    return out;
}

Vector linspace(std::size_t n, double stop) {
    // Both n = 0 and n = 1 give a single element holding 0, and stop is not used.
    if (n <= 1) return Vector::Zero(1);
    // Each value is i·step rather than a running sum. For example, n = 5 and stop = 2 give 0, 0.5,
    // 1, 1.5, 2.
    const double step = stop / static_cast<double>(n - 1);
    Vector out(static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) out[static_cast<Eigen::Index>(i)] = static_cast<double>(i) * step;
    return out;
}

// --- forward transform -------------------------------------------------------

void XrayFFTF::fill_parameter(const Vector& k) {
    const XrayFFTFDefaults& d = kXrayFFTFDefaults;
    // kweight is always rewritten: a set value passes through integral_weight, and an unset one
    // takes the default.
    kweight = kweight ? integral_weight(*kweight) : d.kweight;
    // Only the first spacing k[1] − k[0] is used; the fallback applies when fewer than two samples
    // exist.
    if (!kstep) kstep = k.size() >= 2 ? k[1] - k[0] : d.fallback_kstep;
    if (k.size() > 0) {
        // With empty k, kmin and kmax stay unset.
        if (!kmin) kmin = k[0];
        if (!kmax) kmax = k[k.size() - 1];
    }
    if (!dk) dk = d.dk;
    // This runs after dk is filled, so leaving both unset gives each the default dk.
    if (!dk2) dk2 = dk;
    if (!nfft) nfft = d.nfft;
    if (!rmax_out) rmax_out = d.rmax_out;
}

Result<PreparedSignal, FFTError> XrayFFTF::prepare(const Vector& k, const Vector& chi) const {
    // prepare can run on an unresolved record, so it repeats this check rather than relying on
    // check_forward.
    if (k.size() != chi.size())
        return unexpected(FFTError::interpolation_failed("k/chi length mismatch"));
    // An unresolved record is read with the defaults fill_parameter would give.
    const XrayFFTFDefaults& d = kXrayFFTFDefaults;
    const double weight = kweight.value_or(d.kweight);

    if (grid == FFTGrid::Input) {
        // On the input grid, the window and the weights cover every caller sample.
        auto window_values = ftwindow(k, kmin, kmax, dk, dk2, window);
        if (!window_values) return unexpected(std::move(window_values).error());
        return PreparedSignal{weighted_samples(k, chi, k.size(), weight),
                              std::move(window_values).value()};
    }

    // Larch grid: chi resampled on x_i = i·kstep from zero. The data reach
    // n_d points; the axis runs on to n_e points so that the window is shaped
    // through its whole upper taper, but only the first n_d values are used.
    const double step = kstep.value_or(d.fallback_kstep);
    const double k_last = k.size() > 0 ? k[k.size() - 1] : 0.0;
    const double taper_end = kmax.value_or(k_last) + dk2.value_or(d.dk);
    // The +1.01 absorbs rounding in k_last/step. For example, k_last 15 and step 0.05 give 301
    // samples covering 0 to 15.
    const double n_data = std::floor(k_last / step + 1.01);
    // A NaN taper end falls back to k_last.
    const double n_axis = std::floor((std::isnan(taper_end) ? k_last : std::max(k_last, taper_end)) / step + 1.01);
    const double fft_length = static_cast<double>(nfft.value_or(d.nfft));
    // For example, step 0.05, kmax 15 and dk2 1 give a taper end of 16 and n_axis = 321, which is
    // accepted when nfft is 2048. The negated comparison also rejects a NaN n_data.
    if (k.size() == 0 || k[0] < 0.0 || !(n_data >= 2.0) || !std::isfinite(n_axis) ||
        n_axis > fft_length)
        return unexpected(FFTError::invalid_parameter("Larch grid", kLarchGridReason));

    const auto axis_count = static_cast<Eigen::Index>(n_axis);
    const auto data_count = static_cast<Eigen::Index>(n_data);
    Vector x(axis_count);
    for (Eigen::Index i = 0; i < axis_count; ++i) x[i] = static_cast<double>(i) * step;
    auto data = MathUtils::interpolate(x, as_span(k), as_span(chi));
    // Only the interpolation error's text is kept, inside an FFT interpolation_failed error.
    if (!data) return unexpected(FFTError::interpolation_failed(data.error().to_string()));
    auto window_values = ftwindow(x, kmin, kmax, dk, dk2, window);
    if (!window_values) return unexpected(std::move(window_values).error());
    // Both vectors are cut to data_count, dropping the window values that lie past the data.
    return PreparedSignal{weighted_samples(x, *data, data_count, weight),
                          window_values->head(data_count)};
}

Result<void, FFTError> XrayFFTF::xftf(const Vector& k, const Vector& chi) {
    // Invalid input returns before fill_parameter, leaving the record untouched. A later prepare
    // failure leaves the settings filled in.
    if (auto ok = check_forward(*this, k, chi); !ok) return ok;
    // A std::bad_alloc from planning a new length or from any allocation below is reported as an
    // nfft error.
    try {
        fill_parameter(k);
        auto prepared = prepare(k, chi);
        if (!prepared) return unexpected(std::move(prepared).error());
        Vector g = prepared->weighted.cwiseProduct(prepared->window);

        const std::size_t n = *nfft;
        // nfft and kstep are always set here because fill_parameter filled them.
        HalfSpectrum spectrum = xftf_fast(g, n, *kstep);

        // Displayed R axis: bins up to rmax_out (at least the R = 0 bin).
        const double dr = (kPi / *kstep) / static_cast<double>(n);
        // Continuing that example, rmax_out 10 gives 10/0.0307 + 1.01 ≈ 326.96, which floors to
        // 326 bins.
        std::size_t n_r = floor_to_size(*rmax_out / dr + 1.01);
        // Clamped to the bins that exist and to at least the R = 0 bin.
        n_r = std::max<std::size_t>(1, std::min(n_r, n / 2 + 1));
        Vector magnitude(static_cast<Eigen::Index>(n_r));
        for (std::size_t i = 0; i < n_r; ++i)
            magnitude[static_cast<Eigen::Index>(i)] =
                std::hypot(spectrum.bins[i].real(), spectrum.bins[i].imag());

        // r runs from 0 to (n_r − 1)·dr, so r[m] sits at bin m's position m·dr.
        r = linspace(n_r, static_cast<double>(n_r - 1) * dr);
        // The outputs are replaced only after every step succeeds, so a failure keeps the previous
        // r, chir_mag, kwin and chir.
        chir_mag = std::move(magnitude);
        kwin = std::move(prepared->window);
        chir = std::move(spectrum);
        return {};
    } catch (const std::bad_alloc&) {
        return unexpected(FFTError::invalid_parameter("nfft", "too large for the available memory"));
    }
}

namespace {

// Real or imaginary parts of the first len(r) bins.
OptVector displayed_part(const XrayFFTF& f, bool imaginary) {
    // Gives no value until an xftf call has succeeded.
    if (!f.r || !f.chir) return std::nullopt;
    // chir holds nfft/2 + 1 bins, but only the displayed first len(r) are returned.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(f.r->size()), f.chir->bins.size());
    Vector out(static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i)
        out[static_cast<Eigen::Index>(i)] = imaginary ? f.chir->bins[i].imag() : f.chir->bins[i].real();
    return out;
}

}  // namespace

OptVector XrayFFTF::get_chir_real() const { return displayed_part(*this, false); }
OptVector XrayFFTF::get_chir_imag() const { return displayed_part(*this, true); }

}  // namespace xafs
