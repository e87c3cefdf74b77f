// PrePostEdge, AUTOBK, XrayFFTF and XrayFFTR: a keyword-only constructor and
// one property per setting, each class a table of its fields.
#include "python/classes.h"
#include "python/properties.h"

namespace velmora::py {

// Docstring text only, pasted into the window field docs of AUTOBK, XrayFFTF and XrayFFTR by
// literal concatenation. The accepted names come from xafs::parse_ft_window through
// Option<FTWindow>, matched by exact name, so nothing checks this list against the parser; it must
// be edited by hand when the windows change.
#define WINDOW_NAMES "'Hanning', 'Parzen', 'Welch', 'Gaussian', 'Sine', 'KaiserBessel' or 'FHanning'"
// Solver names for the solver and linear_fallback_solver docs, parsed by
// xafs::parse_autobk_solver; as with WINDOW_NAMES, nothing ties this text to what the parser
// accepts.
#define SOLVER_NAMES "'TrustRegionDogLeg', 'LegacyLm' or 'LinearDirect'"

// --- PrePostEdge -----------------------------------------------------------------

template <>
struct Settings<xafs::PrePostEdge> {
    using R = xafs::PrePostEdge;
    // The first line is the constructor's text signature. constructor_signature parses it at
    // compile time for argument binding, and fields_match_signature then statically requires its
    // parameters to be keyword-only, optional and named exactly as the fields below, in the same
    // order. The defaults written in it are display text only: an omitted keyword keeps the value
    // of a value-initialised PrePostEdge, so the signature and the record's member initialisers
    // have to agree by hand.
    static constexpr Text doc =
        "PrePostEdge(*, pre_edge_start=None, pre_edge_end=None, norm_start=None, norm_end=None, "
        "norm_polyorder=None, n_victoreen=None, e0=None, edge_step=None)\n--\n\n"
        "Pre/post-edge normalization settings.\n\n"
        "A straight line fitted to mu * E**n_victoreen below the edge is the pre-edge\n"
        "baseline, a polynomial fitted to the pre-edge-subtracted mu above the edge is\n"
        "the post-edge trend, and\n\n"
        "    norm = (mu - pre_edge) / edge_step\n\n"
        "is the dimensionless normalized absorption. The four fit limits are energy\n"
        "offsets from E0 in eV. Every setting defaults to None and is then resolved from\n"
        "the spectrum when it is normalized; the resolved values live only in the\n"
        "spectrum's copy. Spectrum.set_normalization_method copies these settings: after\n"
        "editing an instance, assign it again.";
    // These fields take numbers, not option names, and convert_member static_asserts that every
    // such member is std::optional, so each accepts None and stores it as unset. The getset
    // closures point at these entries, which live for the whole process as static constexpr data.
    // Example: PrePostEdge(e0=7112.0, norm_end=None) starts from PrePostEdge{}, converts e0 into
    // its optional and resets norm_end; the other six keep their defaults.
    static constexpr Field<R> fields[] = {
        field<&R::pre_edge_start>(
            "pre_edge_start",
            "Start of the pre-edge line fit, eV relative to E0 (float or None).\n\n"
            "None: the first sample's offset rounded to 2 eV (5 eV when E0 lies beyond the\n"
            "20th sample), but not before the data start."),
        field<&R::pre_edge_end>(
            "pre_edge_end",
            "End of the pre-edge line fit, eV relative to E0 (float or None).\n\n"
            "None: 5 * round(pre_edge_start / 15). The two limits are used in ascending order."),
        field<&R::norm_start>(
            "norm_start",
            "Start of the post-edge polynomial fit, eV relative to E0 (float or None).\n\n"
            "None: min(5 * round(norm_end / 15), 25). At most norm_end - 10 is used."),
        field<&R::norm_end>(
            "norm_end",
            "End of the post-edge polynomial fit, eV relative to E0 (float or None).\n\n"
            "None: the offset of the last sample, rounded to 5 eV but not beyond it."),
        field<&R::norm_polyorder>(
            "norm_polyorder",
            "Degree of the post-edge polynomial (int or None).\n\n"
            "Clamped to 0..5 when normalizing. None: 0 for a fit span below 50 eV, 1 below\n"
            "350 eV, else 2."),
        field<&R::n_victoreen>(
            "n_victoreen",
            "Energy exponent n of the pre-edge model, a line fitted to mu * E**n (int or None).\n\n"
            "None: 0."),
        field<&R::e0>(
            "e0",
            "Edge energy E0 in eV, the origin of the fit limits (float or None).\n\n"
            "None, or a value not between the first and the second-to-last energy: E0 is\n"
            "detected from the energy derivative of mu."),
        field<&R::edge_step>(
            "edge_step",
            "Edge step used to normalize, in the units of mu (float or None).\n\n"
            "None: post_edge - pre_edge at E0. A step below 1e-12 (zero or negative too) is\n"
            "raised to 1e-12."),
    };
};

// --- AUTOBK ----------------------------------------------------------------------

template <>
struct Settings<xafs::AUTOBK> {
    using R = xafs::AUTOBK;
    // As for PrePostEdge, the defaults in the signature are text; the real ones are AUTOBK{}'s
    // member values. Omitting a keyword and passing None differ: AUTOBK(rbkg=None) stores an unset
    // rbkg, while AUTOBK() keeps the record's own rbkg. Only names, order, keyword-only and
    // optional are checked against fields[], not types or default values.
    static constexpr Text doc =
        "AUTOBK(*, ek0=None, rbkg=1.0, nknots=None, kmin=0.0, kmax=None, kstep=0.05, nclamp=3, "
        "clamp_lo=0, clamp_hi=1, clamp_lambda=0.001, nfft=2048, kweight=1, dk=0.1, "
        "linear_regularization=0.0001, linear_condition_limit=100000000.0, "
        "linear_residual_ratio_limit=1.05, linear_fallback_to_lm=True, "
        "linear_workspace_cache=True, window='Hanning', solver='LinearDirect', "
        "linear_fallback_solver='TrustRegionDogLeg', clamp_scale_policy='FixedPenalty')\n--\n\n"
        "AUTOBK spline background removal settings.\n\n"
        "The atomic background is a cubic spline in k whose coefficients are chosen so\n"
        "that chi = (mu - background) / edge_step has as little Fourier content as\n"
        "possible below rbkg in R. chi is returned unweighted on the uniform grid\n"
        "k = 0, kstep, 2 * kstep, ... in inverse angstroms.\n\n"
        "Recommended starting values are the defaults: rbkg 1.0, kstep 0.05, kweight 1,\n"
        "window 'Hanning', solver 'LinearDirect' and clamp_scale_policy 'FixedPenalty'\n"
        "with clamp_lambda 0.001. A setting given as None is resolved when the background\n"
        "is calculated; automatic kmax and nknots are recomputed on every call. Invalid\n"
        "ranges, a solver that does not suit the endpoint policy or a failed solve raise\n"
        "RuntimeError during processing. Spectrum.set_background_method copies these\n"
        "settings: after editing an instance, assign it again.";
    // window is the only member here where None does not clear: Option<FTWindow> supplies Hanning
    // as its substitute, so convert_member keeps no text and resolve_member stores Hanning, which
    // the property then reads back as 'Hanning'. solver, linear_fallback_solver and
    // clamp_scale_policy have no substitute in their Option specialisations, so they must be
    // std::optional and None clears them. All given keywords are converted before any option is
    // parsed, and options are parsed in table order: AUTOBK(solver='Bad', window='Nope') fails on
    // window, whatever the keyword order in the call.
    static constexpr Field<R> fields[] = {
        field<&R::ek0>("ek0",
                       "Edge energy for the energy-to-k conversion, in eV (float or None; default\n"
                       "None).\n\nNone, or a value outside the energy range: the normalization E0."),
        field<&R::rbkg>("rbkg",
                        "Low-R cutoff in angstroms below which Fourier content counts as background\n"
                        "(float or None; default 1.0).\n\nNone resolves to 1.0; it must be positive."),
        field<&R::nknots>("nknots",
                          "Number of spline coefficients (int or None; default None).\n\n"
                          "None: 2 * rbkg * (kmax - kmin) / pi + 1, recomputed on every call.\n"
                          "Clamped to 5..128."),
        field<&R::kmin>("kmin",
                        "Lower k bound of the background fit, in inverse angstroms (float or None;\n"
                        "default 0.0).\n\nNone resolves to 0.0."),
        field<&R::kmax>("kmax",
                        "Upper k bound of the background fit, in inverse angstroms (float or None;\n"
                        "default None).\n\nNone: the largest k of the data, recomputed on every call."),
        field<&R::kstep>("kstep",
                         "Spacing of the output k grid, in inverse angstroms (float or None; default\n"
                         "0.05).\n\nNone resolves to 0.05; it must be positive."),
        field<&R::nclamp>("nclamp",
                          "Endpoint samples used by the clamp at each enabled end (int or None;\n"
                          "default 3).\n\nNone resolves to 3."),
        field<&R::clamp_lo>("clamp_lo",
                            "Weight of the low-k endpoint penalty (int or None; default 0).\n\n"
                            "None resolves to 0."),
        field<&R::clamp_hi>("clamp_hi",
                            "Weight of the high-k endpoint penalty (int or None; default 1).\n\n"
                            "None resolves to 1."),
        field<&R::clamp_lambda>("clamp_lambda",
                                "Strength of the FixedPenalty endpoint term (float or None; default\n"
                                "0.001).\n\nNone resolves to 0.001."),
        field<&R::nfft>("nfft",
                        "FFT length inside background removal, in samples (int or None; default\n"
                        "2048).\n\nNone resolves to 2048."),
        field<&R::kweight>("kweight",
                           "Exponent of k in the background objective (int or None; default 1).\n\n"
                           "None resolves to 1."),
        field<&R::dk>("dk",
                      "Window taper of the objective, in inverse angstroms (float or None; default\n"
                      "0.1).\n\nNone resolves to 0.1."),
        field<&R::linear_regularization>(
            "linear_regularization",
            "Ridge strength of the legacy direct solves (float or None; default 0.0001).\n\n"
            "None resolves to 0.0001."),
        field<&R::linear_condition_limit>(
            "linear_condition_limit",
            "Largest accepted condition measure of a direct solve (float or None; default\n"
            "1e8).\n\nNone resolves to 1e8."),
        field<&R::linear_residual_ratio_limit>(
            "linear_residual_ratio_limit",
            "Largest accepted ratio of solved to base residual norm of the legacy direct\n"
            "solves (float or None; default 1.05).\n\nNone resolves to 1.05."),
        field<&R::linear_fallback_to_lm>(
            "linear_fallback_to_lm",
            "Whether a rejected legacy direct solve falls back to linear_fallback_solver\n"
            "(bool or None; default True).\n\nNone resolves to True."),
        field<&R::linear_workspace_cache>(
            "linear_workspace_cache",
            "Whether solver geometry and factorizations are reused between calls (bool or\n"
            "None; default True).\n\nNone resolves to True."),
        field<&R::window>("window",
                          "Window of the background objective: " WINDOW_NAMES "\n"
                          "(default 'Hanning').\n\nNone stores 'Hanning'."),
        field<&R::solver>("solver",
                          "Solver of the spline coefficients: " SOLVER_NAMES "\n"
                          "(default 'LinearDirect').\n\n"
                          "None resolves to 'LinearDirect'. The FixedPenalty policy requires\n"
                          "'LinearDirect'."),
        field<&R::linear_fallback_solver>(
            "linear_fallback_solver",
            "Solver used after a rejected legacy direct solve: " SOLVER_NAMES "\n"
            "(default 'TrustRegionDogLeg').\n\n"
            "None resolves to 'LegacyLm', or to 'TrustRegionDogLeg' when\n"
            "linear_fallback_to_lm is False."),
        field<&R::clamp_scale_policy>("clamp_scale_policy",
                                      "Endpoint model: 'FixedPenalty', 'Fixed' or 'TwoPass' (default\n"
                                      "'FixedPenalty').\n\nNone resolves to 'FixedPenalty'."),
    };
};

// --- XrayFFTF --------------------------------------------------------------------

template <>
struct Settings<xafs::XrayFFTF> {
    using R = xafs::XrayFFTF;
    // grid and window are both options but behave differently on None. Option<FFTGrid> has no
    // substitute, so grid=None fails conversion with the TypeError naming str. window here accepts
    // None as unset, unlike AUTOBK.window, because convert_member checks whether the member is
    // std::optional before it looks for a substitute. The signature's defaults again mirror
    // XrayFFTF{} only by hand.
    static constexpr Text doc =
        "XrayFFTF(*, grid='Input', rmax_out=10.0, dk=1.0, dk2=None, kmin=2.0, kmax=15.0, "
        "kweight=2.0, nfft=2048, kstep=None, window='KaiserBessel')\n--\n\n"
        "Forward (k to R) Fourier transform settings.\n\n"
        "The weighted signal g = chi * k**w * W (w = floor(kweight), W the window) is\n"
        "zero-padded or truncated to nfft samples and transformed as\n\n"
        "    chi_R = (kstep / sqrt(pi)) * rfft(g, n=nfft)\n\n"
        "with an unnormalized FFT of negative exponent, on R_m = pi * m / (nfft * kstep).\n"
        "For dimensionless chi, chi_R is in angstrom**-(w + 1). The defaults are the\n"
        "recommended values: kmin 2, kmax 15, dk 1, kweight 2, nfft 2048, window\n"
        "'KaiserBessel'; a window of None selects Hanning. Spectrum.set_fft copies these\n"
        "settings: processing never writes resolved values back into this instance.";
    // The getter of an optional option returns None when it is unset and otherwise the exact name
    // from Option<V>::name, so XrayFFTF(window=None).window reads back None, not 'Hanning'. A
    // property assignment works on a scratch record and copies only its own member into the
    // object, so setting kmax leaves every other setting as it was.
    static constexpr Field<R> fields[] = {
        field<&R::grid>("grid",
                        "Sampling convention: 'Input' or 'Larch' (default 'Input').\n\n"
                        "'Input' transforms the background k samples as they are; 'Larch'\n"
                        "interpolates onto a grid from k = 0 with the requested kstep and extends\n"
                        "the window domain through the upper taper. None is refused."),
        field<&R::rmax_out>("rmax_out",
                            "Largest R returned for display, in angstroms (float or None; default\n"
                            "10.0).\n\nNone resolves to 10.0."),
        field<&R::dk>("dk",
                      "Low-k window taper, in inverse angstroms (float or None; default 1.0).\n\n"
                      "None resolves to 1.0."),
        field<&R::dk2>("dk2",
                       "High-k window taper, in inverse angstroms (float or None; default None).\n\n"
                       "None: dk is used."),
        field<&R::kmin>("kmin",
                        "Lower window limit, in inverse angstroms (float or None; default 2.0).\n\n"
                        "None: the first k sample."),
        field<&R::kmax>("kmax",
                        "Upper window limit, in inverse angstroms (float or None; default 15.0).\n\n"
                        "None: the last k sample."),
        field<&R::kweight>("kweight",
                           "Exponent w of the k weighting k**w (float or None; default 2.0).\n\n"
                           "Used as floor(max(kweight, 0)). None resolves to 2.0."),
        field<&R::nfft>("nfft",
                        "Transform length in samples, including zero padding (int or None; default\n"
                        "2048).\n\nNone resolves to 2048; at least 2 is required."),
        field<&R::kstep>("kstep",
                         "k spacing for the scaling and the R axis, in inverse angstroms (float or\n"
                         "None; default None).\n\nNone: k[1] - k[0] of the background grid."),
        field<&R::window>("window",
                          "Window shape: " WINDOW_NAMES "\n(default 'KaiserBessel').\n\n"
                          "None leaves it unset, and a Hanning window is used."),
    };
};

// --- XrayFFTR --------------------------------------------------------------------

template <>
struct Settings<xafs::XrayFFTR> {
    using R = xafs::XrayFFTR;
    // The signature lists the nine keywords of the fields below and has no grid; nothing compares
    // the numbers written in it with XrayFFTR{}, so a changed member default needs this text
    // changed too.
    static constexpr Text doc =
        "XrayFFTR(*, qmax_out=10.0, dr=1.0, dr2=None, rmin=0.0, rmax=20.0, rweight=0.0, "
        "nfft=2048, kstep=None, window='KaiserBessel')\n--\n\n"
        "Inverse (R to q) Fourier transform settings.\n\n"
        "The positive-R bins of the forward transform are weighted by R**v\n"
        "(v = floor(rweight)) and a real R window, the conjugate negative-frequency bins\n"
        "are rebuilt, and an unnormalized inverse FFT of length nfft scaled by\n"
        "sqrt(pi) / (kstep * nfft) gives a real signal on q = 0, kstep, 2 * kstep, ... in\n"
        "inverse angstroms (q has the meaning of k). The forward k weighting and window\n"
        "remain in the result. Defaults: rmin 0, rmax 20, dr 1, rweight 0, nfft 2048,\n"
        "window 'KaiserBessel'; dr2 None uses dr and window None uses Hanning.\n"
        "Spectrum.set_ifft copies these settings: processing never writes resolved values\n"
        "back into this instance.";
    // Example: XrayFFTR(nfft=4096, window='Sine') converts both keywords, then parses 'Sine' by
    // exact name; the seven omitted fields keep XrayFFTR{}'s values. window='sine' would fail with
    // ValueError "unknown FTWindow: sine", because matching is exact. As in XrayFFTF, window is
    // optional here, so None clears it.
    static constexpr Field<R> fields[] = {
        field<&R::qmax_out>("qmax_out",
                            "Largest q returned, in inverse angstroms (float or None; default 10.0).\n\n"
                            "None resolves to 10.0."),
        field<&R::dr>("dr",
                      "Low-R window taper, in angstroms (float or None; default 1.0).\n\n"
                      "None resolves to 1.0."),
        field<&R::dr2>("dr2",
                       "High-R window taper, in angstroms (float or None; default None).\n\n"
                       "None: dr is used."),
        field<&R::rmin>("rmin",
                        "Lower R-window limit, in angstroms (float or None; default 0.0).\n\n"
                        "None: the first R sample (0)."),
        field<&R::rmax>("rmax",
                        "Upper R-window limit, in angstroms (float or None; default 20.0).\n\n"
                        "None: the last displayed R sample."),
        field<&R::rweight>("rweight",
                           "Exponent v of the R weighting R**v (float or None; default 0.0).\n\n"
                           "Used as floor(max(rweight, 0)). None resolves to 0.0."),
        field<&R::nfft>("nfft",
                        "Inverse transform length in samples (int or None; default 2048).\n\n"
                        "None resolves to 2048; at least 2 is required."),
        field<&R::kstep>("kstep",
                         "Output q spacing in inverse angstroms (float or None; default None).\n\n"
                         "None: pi / (nfft * dR) from the forward R spacing. A given value must\n"
                         "agree with that spacing, so leave it None when changing nfft."),
        field<&R::window>("window",
                          "R-window shape: " WINDOW_NAMES "\n(default 'KaiserBessel').\n\n"
                          "None leaves it unset, and a Hanning window is used."),
    };
};

// Each call static_asserts its record's fields against the constructor signature, so a mismatch
// fails the build rather than the import. The && stops at the first class that fails, and
// exec_module then aborts the import; create_class reuses a class that already exists, so
// executing the module again makes no new types. This order sets only the creation order; the
// module attributes are added later by add_class, in the order of module.cpp's contents.
bool create_settings_classes() {
    return create_settings_class<xafs::PrePostEdge>() && create_settings_class<xafs::AUTOBK>() &&
           create_settings_class<xafs::XrayFFTF>() && create_settings_class<xafs::XrayFFTR>();
}

}  // namespace velmora::py
