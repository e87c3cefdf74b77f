"""PrePostEdge, AUTOBK, XrayFFTF and XrayFFTR: keywords, properties, options."""

import ast
import fractions
import inspect
import re

import numpy as np
import pytest

from velmora import AUTOBK, PrePostEdge, Spectrum, XrayFFTF, XrayFFTR

WINDOWS = ["Hanning", "Parzen", "Welch", "Gaussian", "Sine", "KaiserBessel", "FHanning"]
SOLVERS = ["TrustRegionDogLeg", "LegacyLm", "LinearDirect"]
POLICIES = ["FixedPenalty", "Fixed", "TwoPass"]

DEFAULTS = {
    PrePostEdge: dict(pre_edge_start=None, pre_edge_end=None, norm_start=None, norm_end=None,
                      norm_polyorder=None, n_victoreen=None, e0=None, edge_step=None),
    AUTOBK: dict(ek0=None, rbkg=1.0, nknots=None, kmin=0.0, kmax=None, kstep=0.05, nclamp=3,
                 clamp_lo=0, clamp_hi=1, clamp_lambda=0.001, nfft=2048, kweight=1, dk=0.1,
                 linear_regularization=0.0001, linear_condition_limit=100000000.0,
                 linear_residual_ratio_limit=1.05, linear_fallback_to_lm=True,
                 linear_workspace_cache=True, window="Hanning", solver="LinearDirect",
                 linear_fallback_solver="TrustRegionDogLeg", clamp_scale_policy="FixedPenalty"),
    XrayFFTF: dict(grid="Input", rmax_out=10.0, dk=1.0, dk2=None, kmin=2.0, kmax=15.0, kweight=2.0,
                   nfft=2048, kstep=None, window="KaiserBessel"),
    XrayFFTR: dict(qmax_out=10.0, dr=1.0, dr2=None, rmin=0.0, rmax=20.0, rweight=0.0, nfft=2048,
                   kstep=None, window="KaiserBessel"),
}

# A value of each setting's kind that differs from its default.
OTHER = {
    PrePostEdge: dict(pre_edge_start=-150.5, pre_edge_end=-30.0, norm_start=25.0, norm_end=400.0,
                      norm_polyorder=2, n_victoreen=-3, e0=8979.0, edge_step=0.75),
    AUTOBK: dict(ek0=7112.0, rbkg=1.3, nknots=12, kmin=0.5, kmax=14.0, kstep=0.1, nclamp=5,
                 clamp_lo=2, clamp_hi=7, clamp_lambda=0.5, nfft=4096, kweight=3, dk=0.25,
                 linear_regularization=0.001, linear_condition_limit=1e12,
                 linear_residual_ratio_limit=2.0, linear_fallback_to_lm=False,
                 linear_workspace_cache=False, window="Welch", solver="LegacyLm",
                 linear_fallback_solver="LinearDirect", clamp_scale_policy="TwoPass"),
    XrayFFTF: dict(grid="Larch", rmax_out=6.0, dk=0.5, dk2=2.0, kmin=3.0, kmax=12.5, kweight=2.7,
                   nfft=1024, kstep=0.07, window="Sine"),
    XrayFFTR: dict(qmax_out=18.0, dr=0.2, dr2=0.4, rmin=1.0, rmax=3.2, rweight=1.0, nfft=512,
                   kstep=0.03, window="Parzen"),
}

FIELDS = [(cls, name) for cls, fields in DEFAULTS.items() for name in fields]
FIELD_IDS = [f"{cls.__name__}.{name}" for cls, name in FIELDS]


def notes(exc_info):
    return getattr(exc_info.value, "__notes__", [])


@pytest.mark.parametrize("cls", DEFAULTS, ids=lambda c: c.__name__)
def test_keywords_are_the_properties_in_signature_order(cls):
    keywords = list(inspect.signature(cls).parameters)
    assert keywords == list(DEFAULTS[cls])
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY
               for p in inspect.signature(cls).parameters.values())
    properties = [n for n, v in vars(cls).items() if isinstance(v, type(PrePostEdge.e0))]
    assert properties == keywords


@pytest.mark.parametrize("cls", DEFAULTS, ids=lambda c: c.__name__)
def test_defaults_read_back_with_their_types(cls):
    instance = cls()
    for name, expected in DEFAULTS[cls].items():
        value = getattr(instance, name)
        assert value == expected and type(value) is type(expected), name


@pytest.mark.parametrize("cls, name", FIELDS, ids=FIELD_IDS)
def test_each_keyword_and_property_round_trips(cls, name):
    value = OTHER[cls][name]
    instance = cls(**{name: value})
    assert getattr(instance, name) == value and type(getattr(instance, name)) is type(value)
    others = {n: v for n, v in DEFAULTS[cls].items() if n != name}
    assert {n: getattr(instance, n) for n in others} == others  # one keyword sets one property

    instance = cls()
    setattr(instance, name, value)
    assert getattr(instance, name) == value


def none_reads_back(cls, name):
    return "Hanning" if (cls, name) == (AUTOBK, "window") else None


@pytest.mark.parametrize("cls, name", [f for f in FIELDS if f != (XrayFFTF, "grid")],
                         ids=[i for f, i in zip(FIELDS, FIELD_IDS) if f != (XrayFFTF, "grid")])
def test_explicit_none_unsets(cls, name):
    assert getattr(cls(**{name: None}), name) == none_reads_back(cls, name)
    instance = cls(**{name: OTHER[cls][name]})
    setattr(instance, name, None)
    assert getattr(instance, name) == none_reads_back(cls, name)


@pytest.mark.parametrize("cls, name", FIELDS, ids=FIELD_IDS)
def test_properties_cannot_be_deleted(cls, name):
    instance = cls()
    with pytest.raises(AttributeError) as exc:
        delattr(instance, name)
    assert str(exc.value) == "property has no deleter"
    assert getattr(instance, name) == DEFAULTS[cls][name]


@pytest.mark.parametrize("cls, name", FIELDS, ids=FIELD_IDS)
def test_properties_are_documented(cls, name):
    assert getattr(cls, name).__doc__.strip()


@pytest.mark.parametrize("cls", DEFAULTS, ids=lambda c: c.__name__)
def test_documented_defaults_are_the_records_defaults(cls):
    # The text signature and each property's "(...; default X)" are written by
    # hand; a new instance carries the core record's own defaults.
    instance = cls()
    for name, parameter in inspect.signature(cls).parameters.items():
        value = getattr(instance, name)
        assert parameter.default == value and type(parameter.default) is type(value), name
        summary = getattr(cls, name).__doc__.split("\n\n")[0]
        documented = re.search(r"\bdefault\s+([^;()]+)\)", summary)
        if documented:
            assert ast.literal_eval(documented.group(1).strip()) == value, name


def test_values_are_converted_not_checked():
    assert PrePostEdge(pre_edge_start=10).pre_edge_start == 10.0
    assert type(PrePostEdge(pre_edge_start=10).pre_edge_start) is float
    assert PrePostEdge(e0=fractions.Fraction(1, 4)).e0 == 0.25
    assert PrePostEdge(edge_step=np.float32(0.5)).edge_step == 0.5
    assert PrePostEdge(norm_polyorder=7).norm_polyorder == 7
    assert PrePostEdge(norm_polyorder=np.int64(3)).norm_polyorder == 3
    assert PrePostEdge(n_victoreen=-2**31).n_victoreen == -2**31
    assert AUTOBK(kweight=-1).kweight == -1
    assert AUTOBK(rbkg=-5.0, kstep=0.0).rbkg == -5.0
    assert XrayFFTF(kweight=2.7).kweight == 2.7
    assert XrayFFTF(kmin=-1.0).kmin == -1.0
    assert XrayFFTF(nfft=1).nfft == 1
    assert XrayFFTF(nfft=2**64 - 1).nfft == 2**64 - 1
    assert XrayFFTR(rmin=3.0, rmax=1.0).rmin == 3.0
    assert np.isnan(XrayFFTF(dk=float("nan")).dk)
    p = PrePostEdge()
    p.pre_edge_start = 10
    assert p.pre_edge_start == 10.0 and type(p.pre_edge_start) is float


# (class, keywords, exception type, message, note); message None: the interpreter's own
CONSTRUCTOR_ERRORS = [
    (PrePostEdge, dict(norm_polyorder=1.5), TypeError,
     "'float' object cannot be interpreted as an integer", "norm_polyorder"),
    (PrePostEdge, dict(e0="x"), TypeError, "must be real number, not str", "e0"),
    (PrePostEdge, dict(n_victoreen=2**31), OverflowError,
     "Python int too large to convert to C int", "n_victoreen"),
    (PrePostEdge, dict(n_victoreen=-2**31 - 1), OverflowError,
     "Python int too large to convert to C int", "n_victoreen"),
    (PrePostEdge, dict(e0=2**1100), OverflowError, None, "e0"),
    (AUTOBK, dict(nfft=2.5), TypeError, "'float' object cannot be interpreted as an integer", "nfft"),
    (AUTOBK, dict(nfft=2**40), OverflowError, "Python int too large to convert to C int", "nfft"),
    (AUTOBK, dict(linear_fallback_to_lm=1), TypeError,
     "'int' object is not an instance of 'bool'", "linear_fallback_to_lm"),
    (AUTOBK, dict(linear_workspace_cache="yes"), TypeError,
     "'str' object is not an instance of 'bool'", "linear_workspace_cache"),
    (AUTOBK, dict(window=1), TypeError, "'int' object is not an instance of 'str'", "window"),
    (AUTOBK, dict(solver=b"LegacyLm"), TypeError, "'bytes' object is not an instance of 'str'", "solver"),
    (AUTOBK, dict(clamp_scale_policy="Penalty", nfft=2.5), TypeError,
     "'float' object cannot be interpreted as an integer", "nfft"),
    (XrayFFTF, dict(nfft=-1), OverflowError, None, "nfft"),
    (XrayFFTF, dict(nfft=2**64), OverflowError, None, "nfft"),
    (XrayFFTF, dict(grid=None), TypeError, "'None' is not an instance of 'str'", "grid"),
    (XrayFFTF, dict(window="y", kmin="bad"), TypeError, "must be real number, not str", "kmin"),
    (XrayFFTR, dict(nfft=-5), OverflowError, None, "nfft"),
    (XrayFFTR, dict(nfft="2048"), TypeError, "'str' object cannot be interpreted as an integer", "nfft"),
    (XrayFFTR, dict(rweight=[1.0]), TypeError, "must be real number, not list", "rweight"),
]


@pytest.mark.parametrize("cls, kwargs, kind, message, note", CONSTRUCTOR_ERRORS)
def test_constructor_conversion_errors_name_the_keyword(cls, kwargs, kind, message, note):
    with pytest.raises(kind) as exc:
        cls(**kwargs)
    assert type(exc.value) is kind
    if message is not None:
        assert str(exc.value) == message
    assert notes(exc) == [f"while processing '{note}'"]


# (class, keywords, ValueError message)
OPTION_ERRORS = [
    (AUTOBK, dict(solver="lineardirect"), "unknown AUTOBKSolver: lineardirect"),
    (AUTOBK, dict(linear_fallback_solver="LM"), "unknown AUTOBKSolver: LM"),
    (AUTOBK, dict(window="hann"), "unknown FTWindow: hann"),
    (AUTOBK, dict(clamp_scale_policy="Penalty"), "unknown AUTOBKClampScalePolicy: Penalty"),
    (AUTOBK, dict(window="x", solver="y"), "unknown FTWindow: x"),
    (AUTOBK, dict(clamp_scale_policy="z", linear_fallback_solver="w", solver="y"),
     "unknown AUTOBKSolver: y"),
    (AUTOBK, dict(clamp_scale_policy="z", linear_fallback_solver="w"), "unknown AUTOBKSolver: w"),
    (XrayFFTF, dict(grid="larch"), "FFT grid must be Input or Larch"),
    (XrayFFTF, dict(grid=""), "FFT grid must be Input or Larch"),
    (XrayFFTF, dict(window="Kaiser"), "unknown FTWindow: Kaiser"),
    (XrayFFTF, dict(window="Kaiser", grid="x"), "FFT grid must be Input or Larch"),
    (XrayFFTR, dict(window="welch"), "unknown FTWindow: welch"),
    (XrayFFTR, dict(window=""), "unknown FTWindow: "),
    (XrayFFTR, dict(window=" Welch"), "unknown FTWindow:  Welch"),
]


@pytest.mark.parametrize("cls, kwargs, message", OPTION_ERRORS)
def test_unknown_option_names(cls, kwargs, message):
    with pytest.raises(ValueError) as exc:
        cls(**kwargs)
    assert str(exc.value) == message
    assert notes(exc) == []


OPTIONS = ([(cls, "window", name) for cls in (AUTOBK, XrayFFTF, XrayFFTR) for name in WINDOWS]
           + [(AUTOBK, field, name) for field in ("solver", "linear_fallback_solver") for name in SOLVERS]
           + [(AUTOBK, "clamp_scale_policy", name) for name in POLICIES]
           + [(XrayFFTF, "grid", name) for name in ("Input", "Larch")])


@pytest.mark.parametrize("cls, field, name", OPTIONS)
def test_every_option_name_is_accepted(cls, field, name):
    assert getattr(cls(**{field: name}), field) == name
    instance = cls()
    setattr(instance, field, name)
    assert getattr(instance, field) == name


# (class, property, accepted value, refused value, exception type, note or None)
REFUSED = [
    (AUTOBK, "clamp_scale_policy", "TwoPass", "Bad", ValueError, None),
    (AUTOBK, "window", "Sine", "sine", ValueError, None),
    (AUTOBK, "linear_fallback_to_lm", False, 0, TypeError, "value"),
    (XrayFFTR, "window", "Welch", "welch", ValueError, None),
    (XrayFFTF, "grid", "Larch", None, TypeError, "value"),
    (XrayFFTF, "grid", "Larch", "Output", ValueError, None),
    (XrayFFTF, "nfft", 4096, -5, OverflowError, "value"),
    (XrayFFTR, "nfft", 4096, 1.0, TypeError, "value"),
    (PrePostEdge, "norm_polyorder", 3, 1.5, TypeError, "value"),
    (PrePostEdge, "e0", 7112.0, "x", TypeError, "value"),
    (AUTOBK, "nclamp", 4, 2**31, OverflowError, "value"),
]


@pytest.mark.parametrize("cls, name, good, bad, kind, note", REFUSED)
def test_a_refused_assignment_keeps_the_old_value(cls, name, good, bad, kind, note):
    instance = cls()
    setattr(instance, name, good)
    with pytest.raises(kind) as exc:
        setattr(instance, name, bad)
    assert notes(exc) == ([f"while processing '{note}'"] if note else [])
    assert getattr(instance, name) == good


def test_instances_are_independent():
    a, b = XrayFFTF(), XrayFFTF()
    a.kmin = 5.0
    assert b.kmin == 2.0


def test_a_spectrum_keeps_its_own_copies_of_settings():
    spectrum = Spectrum([1.0, 2.0, 3.0], [0.0, 1.0, 2.0])
    p, a = PrePostEdge(), AUTOBK()
    spectrum.set_background_method(a)
    spectrum.set_e0(2.5)  # written into the spectrum's AUTOBK copy, not into `a`
    spectrum.set_normalization_method(p)  # the spectrum's E0 goes into its copy of `p`
    assert p.e0 is None and a.ek0 is None
    assert spectrum.e0() == 2.5

    p = PrePostEdge(e0=100.0)
    spectrum.set_normalization_method(p)
    p.e0 = 2.0  # too late: the spectrum holds a copy
    with pytest.raises(ValueError, match=r"edge energy \(e0=100\) is outside data range \[1, 3\]"):
        spectrum.normalize()
    assert spectrum.e0() == 100.0
