// One measured absorption spectrum with the settings and results of its
// processing stages.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "xafs/background.h"
#include "xafs/errors.h"
#include "xafs/forward_fft.h"
#include "xafs/inverse_fft.h"
#include "xafs/normalization.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

class XASSpectrum {
public:
    XASSpectrum() = default;

    // Validates and copies energy (eV) and mu: equal lengths, at least two
    // samples, finite, strictly increasing energy.
    static Result<XASSpectrum, XAFSError> from_arrays(std::span<const double> energy,
                                                      std::span<const double> mu);
    static Result<void, XAFSError> validate_energy_mu_inputs(std::span<const double> energy,
                                                             std::span<const double> mu);

    // Stores new data (sorted by energy when needed, never validated), clears
    // E0 everywhere and every derived result.
    XASSpectrum& set_spectrum(Vector energy, Vector mu);
    XASSpectrum& set_spectrum(const std::vector<double>& energy, const std::vector<double>& mu);
    XASSpectrum& set_e0(double e0);
    XASSpectrum& set_normalization_method(std::optional<NormalizationMethod> method);
    XASSpectrum& set_background_method(std::optional<BackgroundMethod> method);
    XASSpectrum& set_fft(XrayFFTF settings);
    XASSpectrum& set_ifft(XrayFFTR settings);

    // The invalidation chain: each clears its stage's results, then the next.
    XASSpectrum& invalidate_derived();
    XASSpectrum& invalidate_background();
    XASSpectrum& invalidate_fft();

    // Processing stages; each runs missing prerequisites first.
    Result<void, XAFSError> find_e0();
    Result<void, XAFSError> normalize();
    Result<void, XAFSError> calc_background();
    Result<void, XAFSError> fft();
    Result<void, XAFSError> ifft();

    // Result getters: fresh copies, or absent.
    std::optional<double> e0() const { return e0_; }
    OptVector pre_edge() const;
    OptVector post_edge() const;
    OptVector norm() const;
    OptVector flat() const;
    OptVector k() const;
    OptVector chi() const;
    OptVector r() const;
    OptVector chir_real() const;
    OptVector chir_imag() const;
    OptVector chir_mag() const;
    OptVector kwin() const;
    OptVector kwin_k() const;
    OptVector q() const;
    OptVector chiq() const;

    // Read access to the stored data and settings.
    const std::optional<Vector>& energy() const { return energy_; }
    const std::optional<Vector>& mu() const { return mu_; }
    const std::optional<NormalizationMethod>& normalization_method() const {
        return normalization_method_;
    }
    const std::optional<BackgroundMethod>& background_method() const { return background_method_; }
    const std::optional<XrayFFTF>& fft_parameters() const { return fft_parameters_; }
    const std::optional<XrayFFTR>& ifft_parameters() const { return ifft_parameters_; }
    std::optional<double> explicit_edge_step() const { return explicit_edge_step_; }
    std::optional<double> resolved_edge_step() const { return resolved_edge_step_; }

private:
    AUTOBK* autobk();
    const AUTOBK* autobk() const;
    bool has_normalization_results() const;
    Result<void, XAFSError> check_inputs() const;

    std::optional<Vector> energy_;
    std::optional<Vector> mu_;
    std::optional<double> e0_;
    std::optional<double> explicit_edge_step_;
    std::optional<double> resolved_edge_step_;
    std::optional<NormalizationMethod> normalization_method_;
    std::optional<BackgroundMethod> background_method_;
    // The transform records hold the values resolved by their last run, for
    // reading back. Each run starts again from the settings the caller gave
    // (held apart here), so that a spacing or range inferred from one grid is
    // never carried over to another.
    std::optional<XrayFFTF> fft_parameters_;
    std::optional<XrayFFTR> ifft_parameters_;
    std::optional<XrayFFTF> fft_settings_;
    std::optional<XrayFFTR> ifft_settings_;
};

}  // namespace xafs
