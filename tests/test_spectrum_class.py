"""Spectrum: setters, method selectors, stage failures, result getters and the QAS reader."""

import numpy as np
import pytest

from velmora import (AUTOBK, BackgroundMethod, NormalizationMethod, PrePostEdge, Spectrum,
                     XrayFFTF, XrayFFTR, read_qas_transmission)

GETTERS = ["pre_edge", "post_edge", "norm", "flat", "k", "chi", "r", "chir_real", "chir_imag",
           "chir_mag", "kwin", "kwin_k", "q", "chiq"]


@pytest.fixture
def spectrum():
    return Spectrum([1.0, 2.0, 3.0, 4.0], [0.0, 1.0, 2.0, 2.5])


def test_a_new_spectrum_has_no_results(spectrum):
    assert spectrum.e0() is None
    for name in GETTERS:
        assert getattr(spectrum, name)() is None, name


@pytest.mark.parametrize("call", [
    lambda s: s.set_spectrum([5.0, 6.0], [1.0, 2.0]),
    lambda s: s.set_e0(2.0),
    lambda s: s.set_normalization_method(),
    lambda s: s.set_normalization_method(None),
    lambda s: s.set_normalization_method(PrePostEdge()),
    lambda s: s.set_normalization_method(NormalizationMethod.new_mback()),
    lambda s: s.set_background_method(),
    lambda s: s.set_background_method(AUTOBK(rbkg=1.2)),
    lambda s: s.set_background_method(BackgroundMethod.new_ilpbkg()),
    lambda s: s.set_fft(XrayFFTF()),
    lambda s: s.set_ifft(XrayFFTR()),
    lambda s: s.invalidate_derived(),
])
def test_setters_return_the_same_spectrum(spectrum, call):
    assert call(spectrum) is spectrum


def test_from_arrays_returns_a_new_spectrum():
    s = Spectrum.from_arrays([1.0, 2.0], [3.0, 4.0])
    assert type(s) is Spectrum
    assert s is not Spectrum.from_arrays([1.0, 2.0], [3.0, 4.0])


def test_set_e0_converts_and_stores_without_checks(spectrum):
    spectrum.set_e0(7)
    assert spectrum.e0() == 7.0 and type(spectrum.e0()) is float
    spectrum.set_e0(np.float32(2.5))
    assert spectrum.e0() == 2.5
    spectrum.set_e0(float("nan"))
    assert np.isnan(spectrum.e0())
    with pytest.raises(ValueError) as exc:
        spectrum.normalize()
    assert str(exc.value) == "normalization error: edge energy (e0=NaN) is outside data range [1, 4]"


def test_set_spectrum_clears_e0(spectrum):
    spectrum.set_normalization_method(PrePostEdge(e0=2.0))
    assert spectrum.e0() == 2.0
    spectrum.set_spectrum([10.0, 20.0, 30.0], [1.0, 2.0, 3.0])
    assert spectrum.e0() is None


def test_an_e0_in_the_normalization_settings_becomes_the_spectrum_e0(spectrum):
    spectrum.set_normalization_method(PrePostEdge(e0=7112.0))
    assert spectrum.e0() == 7112.0
    spectrum.set_normalization_method(NormalizationMethod.PrePostEdge(PrePostEdge(e0=2.5)))
    assert spectrum.e0() == 2.5


def test_selector_copies_are_independent_of_their_sources():
    p = PrePostEdge(e0=2.5)
    method = NormalizationMethod.PrePostEdge(p)
    p.e0 = 3.5
    first, second = Spectrum([1.0, 2.0, 3.0], [0.0, 1.0, 2.0]), Spectrum([1.0, 5.0], [0.0, 1.0])
    first.set_normalization_method(method)
    second.set_normalization_method(method)
    assert first.e0() == 2.5 and second.e0() == 2.5
    first.set_e0(1.5)
    assert second.e0() == 2.5
    # The factories build fresh selectors every time.
    assert NormalizationMethod.new_prepostedge() is not NormalizationMethod.new_prepostedge()
    assert isinstance(BackgroundMethod.new_autobk(), BackgroundMethod)


# (selector, stage, exception type, message)
STAGE_FAILURES = [
    (lambda s: s.set_normalization_method(NormalizationMethod.new_mback()), "normalize", ValueError,
     "normalization error: normalization method not implemented: MBack normalization"),
    (lambda s: s.set_normalization_method(NormalizationMethod.new_mback()), "fft", ValueError,
     "normalization error: normalization method not implemented: MBack normalization"),
    (lambda s: s.set_normalization_method(NormalizationMethod.new_mback()), "ifft", ValueError,
     "normalization error: normalization method not implemented: MBack normalization"),
    (lambda s: s.set_e0(1e6), "normalize", ValueError,
     "normalization error: edge energy (e0=1000000) is outside data range [1, 4]"),
    (lambda s: s.set_e0(1.0), "calc_background", ValueError,
     "normalization error: edge energy (e0=1) is outside data range [1, 4]"),
    (lambda s: s.set_normalization_method(PrePostEdge(e0=-3.5)), "normalize", ValueError,
     "normalization error: edge energy (e0=-3.5) is outside data range [1, 4]"),
]


@pytest.mark.parametrize("prepare, stage, kind, message", STAGE_FAILURES)
def test_stage_failures_map_to_python_exceptions(spectrum, prepare, stage, kind, message):
    prepare(spectrum)
    with pytest.raises(kind) as exc:
        getattr(spectrum, stage)()
    assert type(exc.value) is kind
    assert str(exc.value) == message


def test_a_failed_stage_leaves_the_spectrum_usable(spectrum):
    spectrum.set_normalization_method(NormalizationMethod.new_mback())
    with pytest.raises(ValueError):
        spectrum.normalize()
    assert spectrum.norm() is None
    assert spectrum.set_e0(2.0) is spectrum


# --- QAS transmission files -----------------------------------------------------------------


def test_read_qas_transmission_sorts_and_keeps_nonfinite_mu(tmp_path):
    path = tmp_path / "scan.dat"
    # the zero transmitted intensity (mu = inf) moves to index 1 when sorted
    path.write_text("# QAS\n8980 3.0 0.0 # comment\n8970 4.0 1.0\n8990 2.0 1.0\n")
    spectrum = read_qas_transmission(str(path))
    assert type(spectrum) is Spectrum and spectrum.e0() is None
    with pytest.raises(ValueError) as exc:
        spectrum.find_e0()
    assert str(exc.value) == "data error: data contains non-finite values at indices: [1]"


def test_read_qas_transmission_returns_independent_spectra(tmp_path):
    path = tmp_path / "scan.dat"
    path.write_text("1 2 1\n2 3 1\n3 4 1\n")
    first, second = read_qas_transmission(str(path)), read_qas_transmission(str(path))
    first.set_e0(2.0)
    assert second.e0() is None


@pytest.mark.parametrize("text, kind", [
    ("1 2\n3 4\n", "invalid data"),
    ("", "invalid data"),
    ("1 2 3\n4 x 6\n", "other error"),
    ("1 2 3\n4 5\n", "other error"),
])
def test_read_qas_transmission_failures(tmp_path, monkeypatch, text, kind):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "data.txt").write_text(text)
    with pytest.raises(RuntimeError) as exc:
        read_qas_transmission("data.txt")
    assert str(exc.value) == f"I/O error: failed to read file data.txt: {kind}"


def test_read_qas_transmission_of_a_missing_file(tmp_path):
    missing = str(tmp_path / "absent.dat")
    with pytest.raises(RuntimeError) as exc:
        read_qas_transmission(missing)
    assert str(exc.value) == f"I/O error: failed to read file {missing}: other error"
    with pytest.raises(RuntimeError, match="^I/O error: failed to read file .*: other error$"):
        read_qas_transmission(str(tmp_path))  # a directory


def test_read_qas_transmission_path_with_nul(tmp_path):
    with pytest.raises(RuntimeError, match="^I/O error: failed to read file "):
        read_qas_transmission(str(tmp_path / "a") + "\0b")
