"""Array inputs: conversion through numpy.asarray, any strides, copies, and errors."""

import numpy as np
import pytest

from velmora import Spectrum


def data_range_of(spectrum):
    """The [first, last] energies a spectrum stores, read from the E0 range check."""
    spectrum.set_e0(1e9)
    with pytest.raises(ValueError) as exc:
        spectrum.normalize()
    message = str(exc.value)
    assert message.startswith("normalization error: edge energy (e0=1000000000) is outside data range [")
    return message[message.index("[") :]


@pytest.mark.parametrize("make", [Spectrum, Spectrum.from_arrays])
def test_inputs_of_any_kind_are_converted_to_float64(make):
    assert data_range_of(make([1, 2, 3], [0, 1, 2])) == "[1, 3]"
    assert data_range_of(make((1.5, 2.5), np.array([1, 2], dtype=np.int8))) == "[1.5, 2.5]"
    f32 = np.array([0.1, 0.2], dtype=np.float32)
    assert data_range_of(make(f32, f32)) == "[0.10000000149011612, 0.20000000298023224]"
    assert data_range_of(make(range(5, 9), [True, False, True, False])) == "[5, 8]"


class ArrayLike:
    def __init__(self, values):
        self.values = values

    def __array__(self, dtype=None, copy=None):
        return np.asarray(self.values, dtype=dtype)


def test_objects_with_array_protocol_are_accepted():
    assert data_range_of(Spectrum(ArrayLike([4.0, 5.0, 6.0]), ArrayLike([1, 2, 3]))) == "[4, 6]"


def planted(view_of, values, fill=0.0):
    """A strided view whose elements are `values`; every other element of the
    underlying buffer holds `fill`, so reading past the strides shows up."""
    base = np.full(len(values) * 6, fill)
    view = view_of(base)
    view[...] = values
    return view


STRIDED = [
    pytest.param(lambda b: b[1::6], id="every-sixth"),
    pytest.param(lambda b: b[::-2][: len(b) // 6], id="negative-stride"),
    pytest.param(lambda b: b.reshape(-1, 6).T[4], id="transposed-row"),
    pytest.param(lambda b: b.reshape(-1, 6)[:, 2], id="c-column"),
    pytest.param(lambda b: b.view(np.dtype([("x", "<f8"), ("y", "<f8")]))["y"][: len(b) // 6],
                 id="record-field"),
]


@pytest.mark.parametrize("view_of", STRIDED)
def test_strided_inputs_are_read_element_by_element(view_of):
    energy = planted(view_of, [1.0, 2.0, 3.0, 3.0, 5.0], fill=-7.0)
    mu = planted(view_of, [0.0, 1.0, 2.0, 3.0, 4.0], fill=np.nan)
    assert energy.base is not None and not energy.flags.c_contiguous
    with pytest.raises(ValueError) as exc:
        Spectrum(energy, mu)
    assert str(exc.value) == "data error: duplicate energy at index 3: 3; expected strictly increasing energy"

    mu_nan = planted(view_of, [0.0, np.nan, 2.0, 3.0, np.inf])
    with pytest.raises(ValueError) as exc:
        Spectrum(planted(view_of, [1.0, 2.0, 3.0, 4.0, 5.0], fill=np.nan), mu_nan)
    assert str(exc.value) == "data error: data contains non-finite values at indices: [1, 4]"

    spectrum = Spectrum(planted(view_of, [10.0, 20.0, 30.0, 40.0, 50.0], fill=-1.0),
                        planted(view_of, [1.0, 2.0, 3.0, 4.0, 5.0], fill=np.nan))
    assert data_range_of(spectrum) == "[10, 50]"


def test_byte_swapped_input_is_converted():
    energy = np.array([1.0, 2.0, 4.0], dtype=">f8")
    assert data_range_of(Spectrum(energy, energy)) == "[1, 4]"


def test_inputs_are_copied():
    energy = np.array([1.0, 2.0, 3.0])
    mu = np.array([0.0, 1.0, 2.0])
    spectrum = Spectrum(energy, mu)
    energy[:] = [100.0, 200.0, 300.0]
    mu[:] = np.nan
    assert data_range_of(spectrum) == "[1, 3]"
    assert energy.tolist() == [100.0, 200.0, 300.0]  # the caller's arrays are untouched otherwise


def test_set_spectrum_copies_and_validates_like_the_constructor():
    spectrum = Spectrum([1.0, 2.0, 3.0], [0.0, 1.0, 2.0])
    spectrum.set_e0(2.0)
    with pytest.raises(ValueError) as exc:
        spectrum.set_spectrum([3.0, 1.0, 2.0], [1.0, 2.0, 3.0])
    assert str(exc.value) == ("data error: energy must be monotonic non-decreasing, but energy[1]=1 "
                              "is smaller than previous value 3")
    assert spectrum.e0() == 2.0  # nothing changed
    assert data_range_of(spectrum) == "[1, 3]"

    energy = np.array([5.0, 6.0, 7.0, 8.0])
    assert spectrum.set_spectrum(energy[::-1][::-1], energy) is spectrum
    assert spectrum.e0() is None
    energy[:] = 0.0
    assert data_range_of(spectrum) == "[5, 8]"


# (energy, mu, exception type, message); None: the message NumPy gives itself
INVALID = [
    ([1, 2, 3], [[1], [2], [3]], ValueError, "mu must be one-dimensional"),
    (5.0, [1.0], ValueError, "energy must be one-dimensional"),
    (np.float64(5.0), 1.0, ValueError, "energy must be one-dimensional"),
    ([[1.0, 2.0]], [1.0, 2.0], ValueError, "energy must be one-dimensional"),
    ([[1.0, 2.0]], [[1.0, 2.0]], ValueError, "energy must be one-dimensional"),
    ([1.0, 2.0], np.zeros((2, 2))[:, 0:1], ValueError, "mu must be one-dimensional"),
    (["a", "b"], [1, 2], ValueError, None),
    ([[1], [2]], ["a", "b"], ValueError, None),  # conversion of both comes before the checks
    ([1, 2], [1j, 2j], TypeError, None),
    ([[1, 2], [3]], [1, 2], ValueError, None),
    ([1, 2, 2, 3], [1, 2, 3, 4], ValueError,
     "data error: duplicate energy at index 2: 2; expected strictly increasing energy"),
    ([1, 3, 2], [1, 2, 3], ValueError,
     "data error: energy must be monotonic non-decreasing, but energy[2]=2 is smaller than previous value 3"),
    ([np.nan, 5, 4, 3, 2], [1, 2, 3, 4, np.inf], ValueError,
     "data error: data contains non-finite values at indices: [0, 4]"),
    ([1, 2, 3], [1, 2, 3, 4], ValueError,
     "data error: data array length mismatch: energy has 3 points, mu has 4 points"),
    ([1], [1], ValueError, "data error: insufficient data: need at least 2 points, got 1"),
    ([], [], ValueError, "data error: insufficient data: need at least 2 points, got 0"),
]


def numpy_error(energy, mu):
    try:
        np.asarray(energy, "float64")
        np.asarray(mu, "float64")
    except Exception as exc:  # noqa: BLE001
        return type(exc), str(exc)
    raise AssertionError("NumPy accepted the input")


@pytest.mark.parametrize("energy, mu, kind, message", INVALID)
@pytest.mark.parametrize("make", ["constructor", "from_arrays", "set_spectrum"])
def test_invalid_inputs(make, energy, mu, kind, message):
    build = {
        "constructor": Spectrum,
        "from_arrays": Spectrum.from_arrays,
        "set_spectrum": Spectrum([1.0, 2.0], [3.0, 4.0]).set_spectrum,
    }[make]
    with pytest.raises(kind) as exc:
        build(energy, mu)
    assert type(exc.value) is kind
    expected = message if message is not None else numpy_error(energy, mu)[1]
    assert str(exc.value) == expected
    assert getattr(exc.value, "__notes__", []) == []


class Boom(Exception):
    pass


class Exploding:
    def __array__(self, dtype=None, copy=None):
        raise Boom("no array here")


def test_errors_of_the_conversion_pass_through_unchanged():
    with pytest.raises(Boom) as exc:
        Spectrum([1.0, 2.0], Exploding())
    assert str(exc.value) == "no array here"
    assert getattr(exc.value, "__notes__", []) == []
