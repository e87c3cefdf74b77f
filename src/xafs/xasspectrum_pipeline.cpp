// The stage operations of XASSpectrum: each recomputes its stage, running a
// missing prerequisite first and installing default settings where none are
// stored.
#include <cmath>

#include "xafs/edge.h"
#include "xafs/forward_fft.h"
#include "xafs/inverse_fft.h"
#include "xafs/numeric.h"
#include "xafs/xasspectrum.h"

namespace xafs {

// Missing arrays are reported before their contents are checked, energy before mu.
Result<void, XAFSError> XASSpectrum::check_inputs() const {
    if (!energy_) return unexpected(XAFSError(DataError::missing_data("energy")));
    if (!mu_) return unexpected(XAFSError(DataError::missing_data("mu")));
    return validate_energy_mu_inputs(as_span(*energy_), as_span(*mu_));
}

// The search reads only the data. Results are invalidated only after it succeeds, so a failed
// search leaves E0 and the stored results unchanged.
Result<void, XAFSError> XASSpectrum::find_e0() {
    if (auto ok = check_inputs(); !ok) return ok;
    auto found = xafs::find_e0(*energy_, *mu_);
    if (!found) return unexpected(XAFSError::from_failure_text(found.error()));
    const double e0 = *found;
    invalidate_derived();
    e0_ = e0;
    if (normalization_method_) method_e0(*normalization_method_) = e0;
    if (AUTOBK* bk = autobk()) bk->ek0 = e0;
    return {};
}

Result<void, XAFSError> XASSpectrum::normalize() {
    // Without results, the method's edge step is whatever the caller set, so it is recorded as
    // explicit before the chain resets.
    if (normalization_method_ && !has_normalization_results())
        explicit_edge_step_ = method_edge_step(*normalization_method_);
    invalidate_derived();
    if (!normalization_method_) {
        normalization_method_ = NormalizationMethod(PrePostEdge{});
        explicit_edge_step_.reset();
        if (e0_) {
            method_e0(*normalization_method_) = e0_;
            if (std::isnan(*e0_))
                if (AUTOBK* bk = autobk()) bk->ek0 = e0_;
        }
    }
    if (auto ok = check_inputs(); !ok) return ok;

    // E0 must lie strictly inside the energy range: with energy 8900..9500, an E0 of 8900 fails
    // because lo < e0 is false, and NaN or infinity fail too. An unset E0 skips the check.
    const std::optional<double> e0 = e0_ ? e0_ : method_e0(*normalization_method_);
    if (e0) {
        const double lo = (*energy_)[0];
        const double hi = (*energy_)[energy_->size() - 1];
        if (!(std::isfinite(*e0) && lo < *e0 && *e0 < hi))
            return unexpected(XAFSError(NormalizationError::e0_out_of_range(*e0, lo, hi)));
    }

    // Only PrePostEdge is run; other methods clear results and fail.
    PrePostEdge* stored = std::get_if<PrePostEdge>(&*normalization_method_);
    if (!stored) {
        invalidate_derived();
        return unexpected(
            XAFSError(NormalizationError::method_not_implemented("MBack normalization")));
    }
    // The run works on a copy, so a failure leaves the stored settings unchanged. On success the
    // copy replaces them, and its E0 and edge step become the spectrum's.
    PrePostEdge settings = *stored;
    if (auto ok = settings.normalize(*energy_, *mu_); !ok) {
        invalidate_derived();
        return unexpected(XAFSError(std::move(ok).error()));
    }
    *stored = std::move(settings);
    e0_ = stored->e0;
    resolved_edge_step_ = stored->edge_step;
    return {};
}

Result<void, XAFSError> XASSpectrum::calc_background() {
    // Background results are cleared first; normalization reruns only when it has no results.
    invalidate_background();
    if (!has_normalization_results())
        if (auto ok = normalize(); !ok) return ok;
    if (!background_method_) {
        invalidate_background();
        background_method_ = BackgroundMethod(AUTOBK{});
    }
    if (auto ok = check_inputs(); !ok) return ok;
    AUTOBK* bk = autobk();
    // Background methods other than AUTOBK fail here after normalization has already run.
    if (!bk)
        return unexpected(
            XAFSError(BackgroundError::not_implemented("ILPBkg background removal")));
    if (auto ok = bk->calc_background(*energy_, *mu_, *normalization_method_); !ok)
        return unexpected(XAFSError(std::move(ok).error()));
    return {};
}

Result<void, XAFSError> XASSpectrum::fft() {
    // Forward and inverse results are cleared before any prerequisite runs. Background removal
    // runs when k or chi is missing.
    invalidate_fft();
    {
        const AUTOBK* bk = autobk();
        if (!bk || !bk->k || !bk->chi)
            if (auto ok = calc_background(); !ok) return ok;
    }
    // Each run starts from the caller's settings (or defaults). fft_parameters_ is replaced only
    // on success; after a failure it keeps the cleared record.
    XrayFFTF settings = fft_settings_ ? *fft_settings_ : XrayFFTF{};
    const AUTOBK* bk = autobk();
    if (!bk || !bk->k)
        return unexpected(
            XAFSError(DataError::missing_data("k (need to calculate background first)")));
    if (!bk->chi)
        return unexpected(
            XAFSError(DataError::missing_data("chi (need to calculate background first)")));
    const Vector k = *bk->k;
    const Vector chi = *bk->chi;
    if (auto ok = settings.xftf(k, chi); !ok) return unexpected(XAFSError(std::move(ok).error()));
    fft_parameters_ = std::move(settings);
    return {};
}

Result<void, XAFSError> XASSpectrum::ifft() {
    if (!fft_parameters_ || !fft_parameters_->chir)
        if (auto ok = fft(); !ok) return ok;
    if (!fft_parameters_)
        return unexpected(XAFSError(DataError::missing_data("xftf configuration")));
    // A default inverse record is created so a later failure still leaves a record to read.
    if (!ifft_parameters_) ifft_parameters_ = XrayFFTR{};
    if (!fft_parameters_->r)
        return unexpected(XAFSError(DataError::missing_data("r (fft() may have failed)")));
    if (!fft_parameters_->chir)
        return unexpected(XAFSError(DataError::missing_data("chi_r (fft() may have failed)")));
    // Resolved afresh from the caller's settings against the current forward
    // R grid; what was resolved stays stored even when the run fails.
    XrayFFTR settings = ifft_settings_ ? *ifft_settings_ : XrayFFTR{};
    auto ok = settings.xftr(*fft_parameters_->r, *fft_parameters_->chir);
    ifft_parameters_ = std::move(settings);
    if (!ok) return unexpected(XAFSError(std::move(ok).error()));
    return {};
}

}  // namespace xafs
