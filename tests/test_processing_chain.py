"""The processing chain on real and synthetic spectra: physical expectations,
stage state rules and threading."""

import threading

import numpy as np
import pytest

import velmora
from velmora import AUTOBK, BackgroundMethod, PrePostEdge, Spectrum

# Tabulated K-edge energies (eV) of the foils shipped in tests/data.
FOILS = {"cu_metal_rt": 8979.0, "fe_metal_rt": 7112.0, "ni_metal_rt": 8333.0, "co_metal_rt": 7709.0}


@pytest.mark.parametrize("stem", sorted(FOILS))
def test_foil_normalizes_with_e0_on_the_steepest_rise(xdi, stem):
    energy, mu = xdi(stem)
    s = Spectrum(energy, mu).normalize()
    e0 = s.e0()
    # The iron edge has two steep rises about 8 eV apart; the edge finder may
    # settle on either.
    assert abs(e0 - FOILS[stem]) < 10.0
    # E0 lies where the derivative is near its maximum.
    slope = np.gradient(mu, energy)
    near = np.abs(energy - e0) < 30
    assert np.interp(e0, energy, slope) > 0.5 * slope[near].max()
    norm, flat = s.norm(), s.flat()
    pre = energy < e0 - 30
    post = (energy > e0 + 100) & (energy < e0 + 400)
    assert abs(np.mean(norm[pre])) < 0.05
    assert abs(np.mean(flat[post]) - 1.0) < 0.05
    assert abs(np.mean(norm[post]) - 1.0) < 0.15


@pytest.mark.parametrize("stem", ["cu_metal_rt", "fe_metal_rt", "ni_metal_rt"])
def test_metal_foil_chain_gives_first_shell_peak(xdi, stem):
    energy, mu = xdi(stem)
    s = Spectrum(energy, mu).fft()
    k, chi = s.k(), s.chi()
    fit = (k > 3) & (k < 12)
    # chi oscillates about zero: its k^2-weighted mean is small against its spread.
    kchi = chi[fit] * k[fit] ** 2
    assert abs(kchi.mean()) < 0.2 * kchi.std()
    r, mag = s.r(), s.chir_mag()
    peak = np.argmax(mag)
    # Uncorrected first-shell distance of these bcc/fcc metals.
    assert 1.9 < r[peak] < 2.5
    # Little background left below rbkg = 1 A.
    assert mag[r < 0.9].max() < 0.2 * mag[peak]
    assert s.q() is None


def test_ifft_runs_the_whole_chain_and_installs_defaults(xdi):
    energy, mu = xdi("cu_metal_rt")
    s = Spectrum(energy, mu)
    assert s.ifft() is s
    for getter in (s.norm, s.flat, s.pre_edge, s.post_edge, s.k, s.chi, s.r, s.chir_real,
                   s.chir_imag, s.chir_mag, s.kwin, s.kwin_k, s.q, s.chiq):
        assert isinstance(getter(), np.ndarray), getter.__name__
    assert len(s.q()) == len(s.chiq())
    assert len(s.r()) == len(s.chir_mag()) == len(s.chir_real())
    # Input grid: the window's k axis is the background k grid.
    np.testing.assert_array_equal(s.kwin_k(), s.k())
    assert np.allclose(np.hypot(s.chir_real(), s.chir_imag()), s.chir_mag())


def test_larch_grid_window_axis_is_a_multiple_of_kstep(xdi):
    energy, mu = xdi("cu_metal_rt")
    s = Spectrum(energy, mu)
    s.set_fft(velmora.XrayFFTF(grid="Larch", kstep=0.05))
    s.fft()
    kwin_k = s.kwin_k()
    np.testing.assert_allclose(kwin_k, 0.05 * np.arange(len(s.kwin())))


def synthetic_spectrum():
    """A smooth pre-edge line and atan edge with a known EXAFS oscillation."""
    e0 = 9000.0
    energy = np.concatenate([np.arange(8800.0, 8980.0, 5.0), np.arange(8980.0, 9020.0, 0.5),
                             np.arange(9020.0, 9900.0, 2.0)])
    k = np.sqrt(np.clip(energy - e0, 0, None) / 3.80998212)
    chi_true = 0.08 * np.sin(2 * 2.4 * k + 0.5) * np.exp(-0.02 * k**2)
    step = 0.5 + np.arctan((energy - e0) / 2.0) / np.pi
    mu = 0.2 - 1e-5 * (energy - e0) + 1.3 * step * (1 + np.where(energy > e0, chi_true, 0.0))
    return energy, mu, e0


def test_synthetic_oscillation_is_recovered():
    energy, mu, e0 = synthetic_spectrum()
    s = Spectrum(energy, mu)
    s.set_e0(e0)
    s.calc_background()
    k, chi = s.k(), s.chi()
    expected = 0.08 * np.sin(2 * 2.4 * k + 0.5) * np.exp(-0.02 * k**2)
    window = (k > 3) & (k < 13)
    corr = np.corrcoef(chi[window], expected[window])[0, 1]
    assert corr > 0.98
    amplitude = np.std(chi[window]) / np.std(expected[window])
    assert 0.85 < amplitude < 1.15


def test_stage_failures_keep_earlier_results(xdi):
    energy, mu = xdi("fe_metal_rt")
    s = Spectrum(energy, mu)
    s.set_background_method(BackgroundMethod.new_ilpbkg())
    with pytest.raises(RuntimeError, match="^background removal error: background removal feature "
                       "not implemented: ILPBkg background removal$"):
        s.fft()
    assert s.norm() is not None
    assert s.k() is None and s.r() is None

    s.set_e0(float(energy[-1]))
    with pytest.raises(ValueError, match=r"^normalization error: edge energy \(e0="):
        s.normalize()
    assert s.norm() is None


def test_explicit_settings_round_trip_through_the_chain(xdi):
    energy, mu = xdi("ni_metal_rt")
    s = Spectrum(energy, mu)
    s.set_normalization_method(PrePostEdge(e0=8333.0, norm_polyorder=1))
    assert s.e0() == 8333.0
    s.set_background_method(AUTOBK(rbkg=1.1, solver="TrustRegionDogLeg", clamp_scale_policy="Fixed"))
    s.fft()
    assert s.e0() == 8333.0
    assert np.all(np.isfinite(s.chi()))


@pytest.mark.parametrize("solver", ["LinearDirect", "TrustRegionDogLeg", "LegacyLm"])
@pytest.mark.parametrize("policy", ["FixedPenalty", "Fixed", "TwoPass"])
def test_every_solver_and_endpoint_policy_runs(xdi, solver, policy):
    energy, mu = xdi("cu_metal_rt")
    s = Spectrum(energy, mu)
    s.set_background_method(AUTOBK(solver=solver, clamp_scale_policy=policy))
    if policy == "FixedPenalty" and solver != "LinearDirect":
        with pytest.raises(RuntimeError, match="FixedPenalty requires LinearDirect"):
            s.fft()
        return
    s.fft()
    r, mag = s.r(), s.chir_mag()
    assert 1.9 < r[np.argmax(mag)] < 2.5


def test_threads_give_single_thread_results(xdi):
    spectra = [xdi(stem) for stem in sorted(FOILS)] * 4
    expected = [Spectrum(e, m).ifft().chiq() for e, m in spectra]
    results = [None] * len(spectra)

    def work(i):
        e, m = spectra[i]
        results[i] = Spectrum(e, m).ifft().chiq()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(spectra))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("stem", ["cu_metal_rt", "cu_metal_10K", "fe_metal_rt", "ni_metal_rt",
                                  "co_metal_rt", "fe2o3_rt"])
def test_cached_and_uncached_background_are_bit_identical(xdi, stem):
    energy, mu = xdi(stem)
    # A shift no other test uses makes the first cached run a miss, the second a hit.
    energy = energy + 0.0137

    def chi(cache):
        s = Spectrum(energy, mu)
        s.set_background_method(AUTOBK(linear_workspace_cache=cache))
        return s.ifft().chi()

    uncached = chi(False)
    np.testing.assert_array_equal(chi(True), uncached)
    np.testing.assert_array_equal(chi(True), uncached)


def test_second_thread_gets_a_borrow_error_while_a_stage_runs():
    n = 400_000
    energy = np.linspace(8000.0, 10000.0, n)
    mu = np.arctan((energy - 8979.0) / 3.0) + 1e-4 * np.sin(energy)
    s = Spectrum(energy, mu)
    started = threading.Event()
    errors = []

    def run():
        started.set()
        s.normalize()

    worker = threading.Thread(target=run)
    worker.start()
    started.wait()
    while worker.is_alive():
        try:
            s.set_e0(8979.0)
        except RuntimeError as exc:
            errors.append(str(exc))
            break
    worker.join()
    assert errors == ["Already borrowed"]


# --- transforms do not depend on the order of earlier calls --------------------------------

def normalization(**settings):
    return ("normalization", PrePostEdge(**settings))


def background(**settings):
    return ("background", AUTOBK(**settings))


def forward(**settings):
    return ("forward", velmora.XrayFFTF(**settings))


def inverse(**settings):
    return ("inverse", velmora.XrayFFTR(**settings))


def data(stem):
    return ("data", stem)


FFT, IFFT = ("run", "fft"), ("run", "ifft")
SETTERS = {"normalization": "set_normalization_method", "background": "set_background_method", "forward": "set_fft", "inverse": "set_ifft"}
TRANSFORM_RESULTS = ("k", "chi", "r", "chir_real", "chir_imag", "chir_mag", "kwin", "kwin_k", "q",
                     "chiq")

# Call sequences on one spectrum; each ends in a transform. A spectrum made
# afresh with only the final data and settings must give the same results.
CALL_ORDERS = {
    "forward, background kstep 0.05 to 0.1": [FFT, background(kstep=0.1), FFT],
    "forward, background kstep 0.1 to 0.05": [background(kstep=0.1), FFT, background(kstep=0.05), FFT],
    "Larch forward, background kstep 0.05 to 0.1": [forward(grid="Larch"), FFT, background(kstep=0.1),
                                                     FFT],
    "Larch inverse, background kstep 0.1 to 0.05": [forward(grid="Larch"), background(kstep=0.1), IFFT,
                                                     background(kstep=0.05), IFFT],
    "inverse, background kstep 0.05 to 0.1": [IFFT, background(kstep=0.1), IFFT],
    "inverse, forward nfft 2048 to 4096": [IFFT, forward(nfft=4096), IFFT],
    "inverse, forward nfft 4096 to 2048": [forward(nfft=4096), IFFT, forward(nfft=2048), IFFT],
    "Larch inverse, forward nfft 2048 to 4096": [forward(grid="Larch"), IFFT,
                                                 forward(grid="Larch", nfft=4096), IFFT],
    "inverse nfft 4096, forward nfft 2048 to 4096": [IFFT, inverse(nfft=4096), forward(nfft=4096), IFFT],
    "inverse rmax from R axis, rmax_out 10 to 5": [inverse(rmax=None), IFFT, forward(rmax_out=5.0), IFFT],
    "inverse rmax from R axis, rmax_out 5 to 12": [forward(rmax_out=5.0), inverse(rmax=None), IFFT,
                                                   forward(rmax_out=12.0), IFFT],
    "forward k range from the grid, background kstep": [forward(kmin=None, kmax=None), FFT,
                                                        background(kstep=0.1), FFT],
    # Normalization ranges resolved for one data set are kept for the next:
    # given here, so that only the transforms' own inference is compared.
    "inverse, k range from the grid, new data": [
        normalization(pre_edge_start=-150.0, pre_edge_end=-50.0, norm_start=100.0, norm_end=600.0,
                      norm_polyorder=2, n_victoreen=0),
        data("fe_metal_rt"), forward(kmin=None, kmax=None), IFFT, data("cu_metal_rt"), IFFT],
}


@pytest.mark.parametrize("calls", CALL_ORDERS.values(), ids=CALL_ORDERS.keys())
def test_transforms_match_a_fresh_spectrum_with_the_final_settings(xdi, calls):
    stem = "cu_metal_rt"
    final = {}
    s = Spectrum(*xdi(stem))
    for kind, value in calls:
        if kind == "run":
            getattr(s, value)()
        elif kind == "data":
            stem = value
            s.set_spectrum(*xdi(stem))
        else:
            final[kind] = value
            getattr(s, SETTERS[kind])(value)

    fresh = Spectrum(*xdi(stem))
    for kind, value in final.items():
        getattr(fresh, SETTERS[kind])(value)
    getattr(fresh, calls[-1][1])()

    for name in TRANSFORM_RESULTS:
        got, want = getattr(s, name)(), getattr(fresh, name)()
        assert (got is None) == (want is None), name
        if want is not None:
            np.testing.assert_array_equal(got, want, err_msg=name)


def test_an_inverse_kstep_that_was_set_is_still_checked_against_the_r_grid(xdi):
    s = Spectrum(*xdi("cu_metal_rt")).set_ifft(velmora.XrayFFTR(kstep=0.05)).ifft()
    assert s.q()[1] == 0.05
    s.set_fft(velmora.XrayFFTF(nfft=4096))
    with pytest.raises(RuntimeError, match="^FFT error: invalid FFT parameter kstep/nfft: must match "
                       "the input R-grid spacing; leave kstep on Auto when changing nfft$"):
        s.ifft()
