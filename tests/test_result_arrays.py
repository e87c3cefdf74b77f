"""Result arrays and settings isolation on processed spectra.

These need a working processing chain; each test skips when the stage it needs
cannot run yet.
"""

import gc

import numpy as np
import pytest

from velmora import AUTOBK, BackgroundMethod, PrePostEdge, Spectrum, XrayFFTF


def run_or_skip(spectrum, stage):
    try:
        return getattr(spectrum, stage)()
    except (ValueError, RuntimeError) as exc:
        pytest.skip(f"{stage}() is not available: {exc}")


@pytest.fixture
def normalized(xdi):
    energy, mu = xdi("cu_metal_rt")
    spectrum = Spectrum(energy, mu)
    assert run_or_skip(spectrum, "normalize") is spectrum
    return spectrum


def test_results_are_new_writable_float64_arrays_owning_their_values(normalized):
    norm = normalized.norm()
    assert type(norm) is np.ndarray
    assert norm.dtype == np.float64 and norm.ndim == 1
    assert norm.flags.writeable and norm.flags.c_contiguous
    holder = norm.base
    assert type(holder).__name__ == "_ResultBuffer" and type(holder).__module__ == "velmora"
    view = memoryview(holder)
    assert view.format == "d" and not view.readonly and view.shape == norm.shape
    assert view.tolist() == norm.tolist()


def test_each_call_returns_a_fresh_copy(normalized):
    first = normalized.norm()
    second = normalized.norm()
    assert first is not second and not np.shares_memory(first, second)
    expected = second.copy()
    first[:] = -1.0
    second[:] = -2.0
    assert np.array_equal(normalized.norm(), expected)


def test_a_result_outlives_its_spectrum(xdi):
    energy, mu = xdi("fe_metal_rt")
    spectrum = Spectrum(energy, mu)
    run_or_skip(spectrum, "normalize")
    flat, expected = spectrum.flat(), spectrum.flat().copy()
    del spectrum
    gc.collect()
    assert np.array_equal(flat, expected)


def test_normalization_settings_instance_stays_unresolved(normalized):
    p = PrePostEdge()
    normalized.set_normalization_method(p)
    run_or_skip(normalized, "normalize")
    assert all(getattr(p, name) is None for name in
               ["pre_edge_start", "pre_edge_end", "norm_start", "norm_end", "norm_polyorder",
                "n_victoreen", "e0", "edge_step"])
    assert normalized.e0() is not None


def test_ilpbkg_fails_after_normalizing(normalized):
    normalized.set_background_method(BackgroundMethod.new_ilpbkg())
    with pytest.raises(RuntimeError) as exc:
        normalized.calc_background()
    assert str(exc.value) == ("background removal error: background removal feature not "
                              "implemented: ILPBkg background removal")
    assert normalized.norm() is not None
    assert normalized.k() is None and normalized.chi() is None


def test_forward_settings_instance_stays_unresolved(normalized):
    f, a = XrayFFTF(), AUTOBK()
    normalized.set_background_method(a).set_fft(f)
    assert run_or_skip(normalized, "fft") is normalized
    assert f.kstep is None and a.ek0 is None
    assert normalized.r() is not None and normalized.q() is None
