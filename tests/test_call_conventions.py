"""Argument matching, conversion notes and borrow conflicts shared by every method."""

import pathlib
import threading

import numpy as np
import pytest

from velmora import (AUTOBK, XrayFFTF, XrayFFTR, BackgroundMethod, NormalizationMethod,
                     PrePostEdge, Spectrum, read_qas_transmission)


def notes(exc_info):
    return getattr(exc_info.value, "__notes__", [])


@pytest.fixture
def spectrum():
    return Spectrum([1.0, 2.0, 3.0], [4.0, 5.0, 7.0])


# --- argument matching ------------------------------------------------------------

# (call on a fresh spectrum s, TypeError message)
ARGUMENT_ERRORS = [
    (lambda s: s.set_e0(), "Spectrum.set_e0() missing 1 required positional argument: 'e0'"),
    (lambda s: s.set_spectrum(),
     "Spectrum.set_spectrum() missing 2 required positional arguments: 'energy' and 'mu'"),
    (lambda s: s.set_spectrum(mu=[1, 2]),
     "Spectrum.set_spectrum() missing 1 required positional argument: 'energy'"),
    (lambda s: Spectrum(), "Spectrum.__new__() missing 2 required positional arguments: 'energy' and 'mu'"),
    (lambda s: Spectrum.from_arrays([1, 2]),
     "Spectrum.from_arrays() missing 1 required positional argument: 'mu'"),
    (lambda s: s.set_fft(), "Spectrum.set_fft() missing 1 required positional argument: 'parameters'"),
    (lambda s: NormalizationMethod.PrePostEdge(),
     "NormalizationMethod.PrePostEdge() missing 1 required positional argument: 'parameters'"),
    (lambda s: read_qas_transmission(),
     "read_qas_transmission() missing 1 required positional argument: 'path'"),
    (lambda s: s.set_e0(1.0, 2.0), "Spectrum.set_e0() takes 1 positional arguments but 2 were given"),
    (lambda s: s.e0(1), "Spectrum.e0() takes 0 positional arguments but 1 was given"),
    (lambda s: s.normalize(None, None), "Spectrum.normalize() takes 0 positional arguments but 2 were given"),
    (lambda s: s.set_normalization_method(None, None),
     "Spectrum.set_normalization_method() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda s: Spectrum([1, 2], [3, 4], [5, 6]),
     "Spectrum.__new__() takes 2 positional arguments but 3 were given"),
    (lambda s: PrePostEdge(1.0), "PrePostEdge.__new__() takes 0 positional arguments but 1 was given"),
    (lambda s: AUTOBK(*range(30)), "AUTOBK.__new__() takes 0 positional arguments but 30 were given"),
    (lambda s: BackgroundMethod.new_autobk(1),
     "BackgroundMethod.new_autobk() takes 0 positional arguments but 1 was given"),
    (lambda s: read_qas_transmission("a", "b"),
     "read_qas_transmission() takes 1 positional arguments but 2 were given"),
    (lambda s: s.set_e0(x=1.0), "Spectrum.set_e0() got an unexpected keyword argument 'x'"),
    (lambda s: s.chi(k=1), "Spectrum.chi() got an unexpected keyword argument 'k'"),
    (lambda s: s.set_e0(self=1.0), "Spectrum.set_e0() got an unexpected keyword argument 'self'"),
    (lambda s: XrayFFTF(Grid="Input"), "XrayFFTF.__new__() got an unexpected keyword argument 'Grid'"),
    (lambda s: read_qas_transmission(file="x"),
     "read_qas_transmission() got an unexpected keyword argument 'file'"),
    (lambda s: s.set_e0(1.0, e0=2.0), "Spectrum.set_e0() got multiple values for argument 'e0'"),
    (lambda s: Spectrum([1, 2], [3, 4], energy=[1, 2]),
     "Spectrum.__new__() got multiple values for argument 'energy'"),
    (lambda s: s.set_background_method(None, method=None),
     "Spectrum.set_background_method() got multiple values for argument 'method'"),
]


@pytest.mark.parametrize("call, message", ARGUMENT_ERRORS)
def test_argument_errors(spectrum, call, message):
    with pytest.raises(TypeError) as exc:
        call(spectrum)
    assert str(exc.value) == message
    assert notes(exc) == []


def test_unexpected_keyword_is_reported_before_missing_arguments(spectrum):
    with pytest.raises(TypeError, match="unexpected keyword argument 'x'"):
        spectrum.set_spectrum(x=1)


def test_arguments_by_keyword_use_the_signature_names(spectrum, tmp_path):
    assert spectrum.set_e0(e0=2.5) is spectrum
    assert spectrum.e0() == 2.5
    assert spectrum.set_spectrum(mu=[1.0, 2.0], energy=[5.0, 6.0]) is spectrum
    assert spectrum.set_normalization_method(method=PrePostEdge(e0=5.5)) is spectrum
    assert spectrum.e0() == 5.5
    assert spectrum.set_background_method(method=AUTOBK()) is spectrum
    assert spectrum.set_fft(parameters=XrayFFTF()) is spectrum
    assert spectrum.set_ifft(parameters=XrayFFTR()) is spectrum
    assert isinstance(Spectrum(mu=[1, 2], energy=[3, 4]), Spectrum)
    assert isinstance(Spectrum.from_arrays(energy=[1, 2], mu=[3, 4]), Spectrum)
    assert isinstance(NormalizationMethod.PrePostEdge(parameters=PrePostEdge()), NormalizationMethod)
    assert isinstance(BackgroundMethod.AUTOBK(parameters=AUTOBK()), BackgroundMethod)
    path = tmp_path / "scan.dat"
    path.write_text("1 2 1\n2 3 1\n")
    assert isinstance(read_qas_transmission(path=str(path)), Spectrum)


# --- conversion failures carry a note naming the argument ----------------------------

# (call, exception type, message, argument named by the note)
CONVERSION_ERRORS = [
    (lambda s: s.set_e0("x"), TypeError, "must be real number, not str", "e0"),
    (lambda s: s.set_e0(None), TypeError, "must be real number, not NoneType", "e0"),
    (lambda s: s.set_fft(XrayFFTR()), TypeError,
     "'XrayFFTR' object is not an instance of 'XrayFFTF'", "parameters"),
    (lambda s: s.set_fft(None), TypeError, "'None' is not an instance of 'XrayFFTF'", "parameters"),
    (lambda s: s.set_ifft(XrayFFTF()), TypeError,
     "'XrayFFTF' object is not an instance of 'XrayFFTR'", "parameters"),
    (lambda s: s.set_ifft(parameters=1), TypeError,
     "'int' object is not an instance of 'XrayFFTR'", "parameters"),
    (lambda s: NormalizationMethod.PrePostEdge(AUTOBK()), TypeError,
     "'AUTOBK' object is not an instance of 'PrePostEdge'", "parameters"),
    (lambda s: BackgroundMethod.AUTOBK(PrePostEdge()), TypeError,
     "'PrePostEdge' object is not an instance of 'AUTOBK'", "parameters"),
    (lambda s: BackgroundMethod.AUTOBK(None), TypeError,
     "'None' is not an instance of 'AUTOBK'", "parameters"),
    (lambda s: read_qas_transmission(pathlib.PurePosixPath("scan.dat")), TypeError,
     "'PurePosixPath' object is not an instance of 'str'", "path"),
    (lambda s: read_qas_transmission(b"scan.dat"), TypeError,
     "'bytes' object is not an instance of 'str'", "path"),
    (lambda s: read_qas_transmission("\udc80"), UnicodeEncodeError, None, "path"),
]


@pytest.mark.parametrize("call, kind, message, name", CONVERSION_ERRORS)
def test_conversion_errors_carry_the_argument_note(spectrum, call, kind, message, name):
    with pytest.raises(kind) as exc:
        call(spectrum)
    assert type(exc.value) is kind
    if message is not None:
        assert str(exc.value) == message
    assert notes(exc) == [f"while processing '{name}'"]


@pytest.mark.parametrize("call, message", [
    (lambda s: s.set_normalization_method(AUTOBK()),
     "'AUTOBK' object is not an instance of 'NormalizationMethod'"),
    (lambda s: s.set_normalization_method(1.0), "'float' object is not an instance of 'NormalizationMethod'"),
    (lambda s: s.set_normalization_method(BackgroundMethod.new_autobk()),
     "'BackgroundMethod' object is not an instance of 'NormalizationMethod'"),
    (lambda s: s.set_background_method(PrePostEdge()),
     "'PrePostEdge' object is not an instance of 'BackgroundMethod'"),
    (lambda s: s.set_background_method(NormalizationMethod.new_mback()),
     "'NormalizationMethod' object is not an instance of 'BackgroundMethod'"),
])
def test_method_setters_refuse_other_classes_without_a_note(spectrum, call, message):
    with pytest.raises(TypeError) as exc:
        call(spectrum)
    assert str(exc.value) == message
    assert notes(exc) == []


def test_a_failed_setter_leaves_the_spectrum_unchanged(spectrum):
    spectrum.set_e0(2.0)
    with pytest.raises(TypeError):
        spectrum.set_e0("x")
    with pytest.raises(TypeError):
        spectrum.set_normalization_method(AUTOBK())
    with pytest.raises(ValueError):
        spectrum.set_spectrum([3.0, 1.0], [1.0, 2.0])
    assert spectrum.e0() == 2.0


# --- borrows -----------------------------------------------------------------------------

BIG = 200_000


@pytest.fixture
def big_spectrum():
    energy = np.linspace(8000.0, 9000.0, BIG)
    mu = np.tanh((energy - 8500.0) / 10.0) + 1e-3 * np.sin(energy)
    return Spectrum(energy, mu)


def is_conflict(exc):
    return isinstance(exc, RuntimeError) and str(exc).startswith("Already")


def run_stage_while(stage, probe, rounds=100, enough=5):
    """Runs `stage` up to `rounds` times on one thread while `probe` is called
    repeatedly on another, until the probe has met `enough` borrow conflicts;
    returns every exception the probe raised (failures of the stage itself are
    ignored)."""
    done = threading.Event()
    seen = []

    def worker():
        try:
            for _ in range(rounds):
                if sum(map(is_conflict, seen)) >= enough:
                    break
                try:
                    stage()
                except (ValueError, RuntimeError):
                    pass
        finally:
            done.set()

    thread = threading.Thread(target=worker)
    thread.start()
    while not done.is_set():
        try:
            probe()
        except Exception as exc:  # noqa: BLE001 - every kind is checked by the caller
            seen.append(exc)
    thread.join()
    return seen


@pytest.mark.parametrize("stage", ["find_e0", "normalize", "calc_background", "fft", "ifft"])
def test_a_setter_during_a_stage_fails_at_once_with_already_borrowed(big_spectrum, stage):
    seen = run_stage_while(getattr(big_spectrum, stage), lambda: big_spectrum.set_e0(8500.0))
    assert seen, "the stage never overlapped the setter"
    assert {(type(e), str(e)) for e in seen} == {(RuntimeError, "Already borrowed")}


def test_a_getter_during_a_stage_fails_with_already_mutably_borrowed(big_spectrum):
    seen = run_stage_while(big_spectrum.find_e0, big_spectrum.norm)
    assert seen
    assert {(type(e), str(e)) for e in seen} == {(RuntimeError, "Already mutably borrowed")}


def test_a_borrow_conflict_is_reported_before_argument_conversion(big_spectrum):
    # A wrong argument type fails only when the spectrum is free.
    seen = run_stage_while(big_spectrum.find_e0, lambda: big_spectrum.set_e0("x"))
    kinds = {(type(e), str(e)) for e in seen}
    assert (RuntimeError, "Already borrowed") in kinds
    assert kinds <= {(RuntimeError, "Already borrowed"), (TypeError, "must be real number, not str")}


def test_argument_matching_comes_before_the_borrow(big_spectrum):
    def probe():
        # The missing argument is reported even while the spectrum is busy,
        # which the getter right after it shows.
        with pytest.raises(TypeError, match="missing 1 required positional argument: 'e0'"):
            big_spectrum.set_e0()
        big_spectrum.norm()

    seen = run_stage_while(big_spectrum.find_e0, probe)
    assert seen
    assert {(type(e), str(e)) for e in seen} == {(RuntimeError, "Already mutably borrowed")}


def test_the_spectrum_is_free_again_after_a_stage(big_spectrum):
    run_stage_while(big_spectrum.find_e0, lambda: None, rounds=3)
    assert big_spectrum.set_e0(8500.0) is big_spectrum
    assert big_spectrum.e0() == 8500.0


def test_different_spectra_run_on_threads_without_conflicts():
    energy = np.linspace(8000.0, 9000.0, 50_000)
    spectra = [Spectrum(energy, np.tanh((energy - 8500.0) / (5.0 + i))) for i in range(4)]
    errors = []

    def work(s):
        for _ in range(20):
            try:
                s.find_e0()
                s.set_e0(8500.0)
                s.e0()
            except RuntimeError as exc:
                errors.append(exc)
            except ValueError:
                pass

    threads = [threading.Thread(target=work, args=(s,)) for s in spectra]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
