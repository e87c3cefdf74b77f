/*
 * Builds one spectrum from arrays, stores its data and stage settings, and reads back stage
 * results. Each setter changes its input and then runs the invalidation chain from the matching
 * stage: invalidate_derived clears normalization results, then invalidate_background clears AUTOBK
 * results, then invalidate_fft clears forward and inverse transform results. E0 is held in three
 * places (e0_, the normalization method's e0 and AUTOBK's ek0), and the setters write or clear all
 * three together. Getters return copies taken from the active stage records, or nullopt when a
 * stage is unset or holds a different method alternative.
 */
#include "xafs/xasspectrum.h"

#include <cmath>

#include "xafs/forward_fft.h"
#include "xafs/input_checks.h"
#include "xafs/inverse_fft.h"
#include "xafs/mathutils.h"

namespace xafs {

namespace {

// The Map only views the span's memory; converting it to the returned Vector copies the values, so
// the result does not depend on the caller's buffer.
Vector to_vector(std::span<const double> values) {
    return Eigen::Map<const Vector>(values.data(), static_cast<Eigen::Index>(values.size()));
}

// Numeric equality of two optional values; false when either is unset or NaN.
bool same_value(const std::optional<double>& a, const std::optional<double>& b) {
    // Callers read false as "changed", so a NaN E0 is always handled as a new value.
    return a && b && *a == *b;
}

}  // namespace

// --- construction ------------------------------------------------------------

Result<void, XAFSError> XASSpectrum::validate_energy_mu_inputs(std::span<const double> energy,
                                                               std::span<const double> mu) {
    // A failure from check_energy_mu is wrapped into XAFSError; success returns an empty result.
    if (auto ok = check_energy_mu(energy, mu); !ok) return unexpected(XAFSError(ok.error()));
    return {};
}

// Validation runs on the copied Vectors. Adjacent equal energies are then rejected, reporting the
// index of the second value of the pair: energy {1, 2, 2} fails at index 2 with energy 2.
Result<XASSpectrum, XAFSError> XASSpectrum::from_arrays(std::span<const double> energy,
                                                        std::span<const double> mu) {
    Vector e = to_vector(energy);
    Vector m = to_vector(mu);
    if (auto valid = validate_energy_mu_inputs(as_span(e), as_span(m)); !valid)
        return unexpected(std::move(valid).error());
    for (Eigen::Index i = 0; i + 1 < e.size(); ++i)
        if (e[i + 1] == e[i])
            return unexpected(
                XAFSError(DataError::duplicate_energy(static_cast<std::size_t>(i + 1), e[i + 1])));
    // The new spectrum has no settings, so set_spectrum only stores the data here and its resets
    // find nothing to clear.
    XASSpectrum spectrum;
    spectrum.set_spectrum(std::move(e), std::move(m));
    return spectrum;
}

// --- setters -----------------------------------------------------------------

XASSpectrum& XASSpectrum::set_spectrum(Vector energy, Vector mu) {
    // Arrays of different lengths are stored as given: reordering mu by
    // energy's permutation would read past its end. The stage checks report
    // the mismatch.
    if (energy.size() == mu.size() && !MathUtils::is_sorted(energy)) {
        // argsort gives the indices that put energy in ascending order, and mu is permuted the
        // same way so each pair stays together: energy {3, 1, 2} gives order {1, 2, 0} and energy
        // {1, 2, 3}.
        const std::vector<std::size_t> order = MathUtils::argsort(energy);
        Vector sorted_energy(energy.size()), sorted_mu(mu.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            sorted_energy[static_cast<Eigen::Index>(i)] = energy[static_cast<Eigen::Index>(order[i])];
            sorted_mu[static_cast<Eigen::Index>(i)] = mu[static_cast<Eigen::Index>(order[i])];
        }
        energy = std::move(sorted_energy);
        mu = std::move(sorted_mu);
    }
    energy_ = std::move(energy);
    mu_ = std::move(mu);

    // An E0 found for the old data no longer applies, so all three copies are cleared before the
    // derived results are.
    e0_.reset();
    if (normalization_method_) method_e0(*normalization_method_).reset();
    if (AUTOBK* bk = autobk()) bk->ek0.reset();
    return invalidate_derived();
}

// Copies both vectors and takes the same sort-and-reset path.
XASSpectrum& XASSpectrum::set_spectrum(const std::vector<double>& energy,
                                       const std::vector<double>& mu) {
    return set_spectrum(to_vector(energy), to_vector(mu));
}

// Results are cleared first. The new value then goes into every copy of E0 so that normalization
// and background removal use the same edge.
XASSpectrum& XASSpectrum::set_e0(double e0) {
    invalidate_derived();
    e0_ = e0;
    if (normalization_method_) method_e0(*normalization_method_) = e0;
    if (AUTOBK* bk = autobk()) bk->ek0 = e0;
    return *this;
}

// nullopt installs a default PrePostEdge. The method's own edge step, which may be unset, is
// recorded as the explicit one that later resets restore.
XASSpectrum& XASSpectrum::set_normalization_method(std::optional<NormalizationMethod> method) {
    invalidate_derived();
    normalization_method_ = method ? std::move(*method) : NormalizationMethod(PrePostEdge{});
    explicit_edge_step_ = method_edge_step(*normalization_method_);

    // The method's own E0 wins over the spectrum's. If neither is set, nothing else changes.
    // Example: method e0 8979 and e0_ 8980 make e0_ and AUTOBK's ek0 8979; a matching value is
    // only copied into the settings.
    std::optional<double>& settings_e0 = method_e0(*normalization_method_);
    const std::optional<double> candidate = settings_e0 ? settings_e0 : e0_;
    if (!candidate) return *this;
    if (same_value(candidate, e0_)) {
        settings_e0 = candidate;
        return *this;
    }
    if (AUTOBK* bk = autobk()) bk->ek0 = candidate;
    e0_ = candidate;
    settings_e0 = candidate;
    return *this;
}

// Clears background and transform results, then installs the given method or a default AUTOBK.
XASSpectrum& XASSpectrum::set_background_method(std::optional<BackgroundMethod> method) {
    invalidate_background();
    background_method_ = method ? std::move(*method) : BackgroundMethod(AUTOBK{});
    return *this;
}

// The caller's settings are kept twice. fft_settings_ stays as given, and fft_parameters_ is the
// record a run overwrites with resolved values. Both transform result sets are then cleared.
XASSpectrum& XASSpectrum::set_fft(XrayFFTF settings) {
    settings.clear_results();
    fft_settings_ = settings;
    fft_parameters_ = std::move(settings);
    return invalidate_fft();
}

// Only the inverse record is replaced; forward results are left as they were.
XASSpectrum& XASSpectrum::set_ifft(XrayFFTR settings) {
    settings.clear_results();
    ifft_settings_ = settings;
    ifft_parameters_ = std::move(settings);
    return *this;
}

// --- invalidation chain ------------------------------------------------------

XASSpectrum& XASSpectrum::invalidate_derived() {
    // An automatically estimated edge step is forgotten so that the next run
    // estimates it again; an explicit one is kept.
    if (resolved_edge_step_) {
        // A normalize run stored its edge step as resolved. If the method's edge step now differs
        // from that value, it was set after the run and becomes explicit. If they match, it was
        // the run's estimate, and the explicit value stays. Example: a run resolved 1.2 and the
        // method still holds 1.2, so the next run estimates again.
        const std::optional<double> resolved = resolved_edge_step_;
        resolved_edge_step_.reset();
        const std::optional<double> current =
            normalization_method_ ? method_edge_step(*normalization_method_) : std::nullopt;
        if (!same_value(current, resolved)) explicit_edge_step_ = current;
    }
    if (normalization_method_) {
        // Only when results exist does the method's edge step go back to the explicit value
        // (possibly unset), undoing what the run wrote; the method's results are then cleared.
        if (method_norm(*normalization_method_))
            method_edge_step(*normalization_method_) = explicit_edge_step_;
        clear_method_results(*normalization_method_);
    }
    // Each stage's results depend on the one before, so clearing continues down the chain.
    return invalidate_background();
}

XASSpectrum& XASSpectrum::invalidate_background() {
    // Background results exist only for AUTOBK; other background methods have nothing to clear.
    if (AUTOBK* bk = autobk()) bk->clear_results();
    return invalidate_fft();
}

XASSpectrum& XASSpectrum::invalidate_fft() {
    if (fft_parameters_) fft_parameters_->clear_results();
    if (ifft_parameters_) ifft_parameters_->clear_results();
    return *this;
}

// --- getters -----------------------------------------------------------------

AUTOBK* XASSpectrum::autobk() {
    // get_if gives nullptr when another alternative is held, so callers get nullptr both for an
    // unset method and for a method other than AUTOBK.
    return background_method_ ? std::get_if<AUTOBK>(&*background_method_) : nullptr;
}

const AUTOBK* XASSpectrum::autobk() const {
    return background_method_ ? std::get_if<AUTOBK>(&*background_method_) : nullptr;
}

bool XASSpectrum::has_normalization_results() const {
    // True only when the active method holds a normalized curve, which the stages use as
    // "normalization has run".
    return normalization_method_ && method_norm(*normalization_method_).has_value();
}

namespace {

const PrePostEdge* as_prepostedge(const std::optional<NormalizationMethod>& m) {
    return m ? std::get_if<PrePostEdge>(&*m) : nullptr;
}

}  // namespace

// Pre-edge and post-edge lines exist only for PrePostEdge; any other method gives nullopt.
OptVector XASSpectrum::pre_edge() const {
    const PrePostEdge* p = as_prepostedge(normalization_method_);
    return p ? p->pre_edge : std::nullopt;
}

OptVector XASSpectrum::post_edge() const {
    const PrePostEdge* p = as_prepostedge(normalization_method_);
    return p ? p->post_edge : std::nullopt;
}

OptVector XASSpectrum::norm() const {
    if (!normalization_method_) return std::nullopt;
    // Every method alternative has a norm field, so visit reads it whatever the method.
    return std::visit([](const auto& s) { return s.norm; }, *normalization_method_);
}

OptVector XASSpectrum::flat() const {
    if (!normalization_method_) return std::nullopt;
    return std::visit([](const auto& s) { return s.flat; }, *normalization_method_);
}

OptVector XASSpectrum::k() const {
    const AUTOBK* bk = autobk();
    return bk ? bk->k : std::nullopt;
}

OptVector XASSpectrum::chi() const {
    const AUTOBK* bk = autobk();
    return bk ? bk->chi : std::nullopt;
}

// All transform getters read the last run's record, not the caller's settings.
OptVector XASSpectrum::r() const { return fft_parameters_ ? fft_parameters_->r : std::nullopt; }

OptVector XASSpectrum::chir_real() const {
    return fft_parameters_ ? fft_parameters_->get_chir_real() : std::nullopt;
}

OptVector XASSpectrum::chir_imag() const {
    return fft_parameters_ ? fft_parameters_->get_chir_imag() : std::nullopt;
}

OptVector XASSpectrum::chir_mag() const {
    return fft_parameters_ ? fft_parameters_->chir_mag : std::nullopt;
}

OptVector XASSpectrum::kwin() const {
    return fft_parameters_ ? fft_parameters_->kwin : std::nullopt;
}

OptVector XASSpectrum::kwin_k() const {
    if (!fft_parameters_ || !fft_parameters_->kwin) return std::nullopt;
    // On the Larch grid the window lies on a uniform grid from zero: kstep 0.05 and four window
    // values give {0, 0.05, 0.1, 0.15}. Without kstep, the result is nullopt.
    if (fft_parameters_->grid == FFTGrid::Larch) {
        if (!fft_parameters_->kstep) return std::nullopt;
        const double kstep = *fft_parameters_->kstep;
        const Eigen::Index n = fft_parameters_->kwin->size();
        Vector out(n);
        for (Eigen::Index i = 0; i < n; ++i) out[i] = static_cast<double>(i) * kstep;
        return out;
    }
    // On other grids the window was sampled on AUTOBK's k, so that k is returned.
    const AUTOBK* bk = autobk();
    return bk ? bk->k : std::nullopt;
}

// q and chiq come from the last inverse run; chiq is longer than q (see XrayFFTR).
OptVector XASSpectrum::q() const { return ifft_parameters_ ? ifft_parameters_->q : std::nullopt; }

OptVector XASSpectrum::chiq() const {
    return ifft_parameters_ ? ifft_parameters_->get_chiq() : std::nullopt;
}

}  // namespace xafs
