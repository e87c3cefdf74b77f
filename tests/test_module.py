"""Module start-up: contents and their order, names, docstrings and signatures."""

import inspect
import subprocess
import sys

import pytest

import velmora
from velmora import _core

CLASSES = ["PrePostEdge", "AUTOBK", "XrayFFTF", "XrayFFTR", "NormalizationMethod",
           "BackgroundMethod", "Spectrum", "Measurement"]

STANDARD_DUNDERS = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def test_contents_in_registration_order():
    added = [name for name in vars(_core) if name not in STANDARD_DUNDERS]
    assert added == CLASSES + ["read_qas_transmission", "__version__"]
    assert _core.__version__ == "0.2.7"
    assert _core.__doc__ == ""


def test_package_reexports_the_public_names():
    assert velmora.__version__ == "0.2.7"
    assert velmora.__all__ == CLASSES + ["read_qas_transmission", "__version__"]
    for name in velmora.__all__:
        assert getattr(velmora, name) is getattr(_core, name)


@pytest.mark.parametrize("name", [c for c in CLASSES if c != "Measurement"])
def test_classes_carry_the_module_name_velmora(name):
    cls = getattr(_core, name)
    assert cls.__module__ == "velmora"
    assert cls.__qualname__ == name
    assert repr(cls) == f"<class 'velmora.{name}'>"


def test_measurement_carries_no_module_name():
    cls = _core.Measurement
    assert cls.__name__ == cls.__qualname__ == "Measurement"
    assert repr(cls) == "<class 'Measurement'>"
    assert cls.__bases__ == (object,)


def test_import_warns_of_nothing():
    # Newer interpreters warn about a class name without a module; importing
    # must stay silent even when warnings are errors.
    code = "import velmora; print(repr(velmora.Measurement))"
    done = subprocess.run([sys.executable, "-W", "error", "-c", code],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "<class 'Measurement'>"


@pytest.mark.parametrize("name", ["NormalizationMethod", "BackgroundMethod"])
def test_selector_classes_have_no_constructor(name):
    cls = getattr(velmora, name)
    with pytest.raises(TypeError):
        cls()
    assert cls.__text_signature__ is None


CLASS_SIGNATURES = [
    ("Spectrum", "(energy, mu)",
     "Own a measured absorption spectrum and its calculated processing stages."),
    ("PrePostEdge",
     "(*, pre_edge_start=None, pre_edge_end=None, norm_start=None, norm_end=None, "
     "norm_polyorder=None, n_victoreen=None, e0=None, edge_step=None)", None),
    ("AUTOBK",
     "(*, ek0=None, rbkg=1.0, nknots=None, kmin=0.0, kmax=None, kstep=0.05, nclamp=3, "
     "clamp_lo=0, clamp_hi=1, clamp_lambda=0.001, nfft=2048, kweight=1, dk=0.1, "
     "linear_regularization=0.0001, linear_condition_limit=100000000.0, "
     "linear_residual_ratio_limit=1.05, linear_fallback_to_lm=True, "
     "linear_workspace_cache=True, window='Hanning', solver='LinearDirect', "
     "linear_fallback_solver='TrustRegionDogLeg', clamp_scale_policy='FixedPenalty')", None),
    ("XrayFFTF",
     "(*, grid='Input', rmax_out=10.0, dk=1.0, dk2=None, kmin=2.0, kmax=15.0, kweight=2.0, "
     "nfft=2048, kstep=None, window='KaiserBessel')", None),
    ("XrayFFTR",
     "(*, qmax_out=10.0, dr=1.0, dr2=None, rmin=0.0, rmax=20.0, rweight=0.0, nfft=2048, "
     "kstep=None, window='KaiserBessel')", None),
    ("Measurement", "(bytes)",
     "Native storage for the unreleased velmora.io.Measurement facade."),
    ("NormalizationMethod", None,
     "Select the normalization algorithm and own a copy of its settings."),
    ("BackgroundMethod", None, "Select a background algorithm and own a copy of its settings."),
]


@pytest.mark.parametrize("name, signature, first_line", CLASS_SIGNATURES)
def test_class_docstrings(name, signature, first_line):
    cls = getattr(velmora, name)
    assert cls.__text_signature__ == signature
    if signature is not None:
        assert str(inspect.signature(cls)) == signature
    assert cls.__doc__.strip()
    if first_line is not None:
        assert cls.__doc__.splitlines()[0] == first_line


# (owner, name, text signature, first docstring line)
CALLABLES = [
    ("Spectrum", "from_arrays", "(energy, mu)",
     "Create a spectrum from energy in eV and corresponding absorption mu."),
    ("Spectrum", "set_spectrum", "($self, energy, mu)",
     "Replace measured energy/mu, copy the inputs and clear E0 and derived results."),
    ("Spectrum", "set_e0", "($self, e0)",
     "Set the absorption edge energy in eV and clear all dependent results."),
    ("Spectrum", "set_normalization_method", "($self, method=None)",
     "Copy the selected normalization method and clear normalization and later results."),
    ("Spectrum", "set_background_method", "($self, method=None)",
     "Copy the selected background method and clear background and Fourier results."),
    ("Spectrum", "set_fft", "($self, parameters)",
     "Copy forward settings and clear Fourier and inverse results."),
    ("Spectrum", "set_ifft", "($self, parameters)",
     "Copy inverse settings and clear q()/chiq(), preserving forward results."),
    ("Spectrum", "invalidate_derived", "($self)",
     "Clear normalization, background and Fourier results, keeping stage settings."),
    ("Spectrum", "find_e0", "($self)",
     "Estimate the absorption edge from the energy derivative of mu."),
    ("Spectrum", "normalize", "($self)",
     "Fit pre/post-edge baselines and compute dimensionless normalized absorption."),
    ("Spectrum", "calc_background", "($self)",
     "Fit the selected smooth background and calculate dimensionless chi(k)."),
    ("Spectrum", "fft", "($self)",
     "Compute the weighted k-to-R Fourier transform, running missing prerequisites."),
    ("Spectrum", "ifft", "($self)",
     "Back-transform the stored Fourier signal to a real signal on q()."),
    ("Spectrum", "e0", "($self)",
     "Return the detected or assigned edge energy E0 in eV, or None if unset."),
    ("Spectrum", "pre_edge", "($self)",
     "Fitted pre-edge baseline on the original energy grid, in mu units."),
    ("Spectrum", "post_edge", "($self)",
     "Fitted post-edge baseline on the original energy grid, in mu units."),
    ("Spectrum", "norm", "($self)", "Dimensionless normalized absorption on the original energy grid."),
    ("Spectrum", "flat", "($self)",
     "Dimensionless normalized absorption with the fitted post-edge trend removed."),
    ("Spectrum", "k", "($self)", "Uniform background k axis in inverse angstroms, paired with chi()."),
    ("Spectrum", "chi", "($self)", "Unweighted, dimensionless EXAFS oscillation on k()."),
    ("Spectrum", "r", "($self)",
     "Forward-transform R axis in angstroms, paired with chir_real/imag/mag()."),
    ("Spectrum", "chir_real", "($self)",
     "Real component of the complex forward transform, paired with r()."),
    ("Spectrum", "chir_imag", "($self)",
     "Imaginary component of the complex forward transform, paired with r()."),
    ("Spectrum", "chir_mag", "($self)", "Magnitude of the complex forward transform, paired with r()."),
    ("Spectrum", "kwin", "($self)",
     "Dimensionless forward Fourier-window values, paired with kwin_k()."),
    ("Spectrum", "kwin_k", "($self)", "k axis of the forward Fourier window, in inverse angstroms."),
    ("Spectrum", "q", "($self)", "Back-transform q axis in inverse angstroms, paired with chiq()."),
    ("Spectrum", "chiq", "($self)",
     "Real R-filtered signal on q(), retaining the forward weighting and window."),
    ("NormalizationMethod", "PrePostEdge", "(parameters)",
     "Copy PrePostEdge parameters into a normalization method."),
    ("NormalizationMethod", "new_prepostedge", "()",
     "Create a normalization method with automatic pre/post-edge settings."),
    ("NormalizationMethod", "new_mback", "()",
     "Create the unimplemented MBack normalization placeholder."),
    ("BackgroundMethod", "AUTOBK", "(parameters)", "Copy AUTOBK parameters into a background method."),
    ("BackgroundMethod", "new_autobk", "()",
     "Create a background method using the recommended AUTOBK defaults."),
    ("BackgroundMethod", "new_ilpbkg", "()", "Create the unimplemented ILPBkg background placeholder."),
    (None, "read_qas_transmission", "(path)", None),
]


@pytest.mark.parametrize("owner, name, signature, first_line", CALLABLES,
                         ids=[f"{o}.{n}" if o else n for o, n, *_ in CALLABLES])
def test_callable_docstrings_and_signatures(owner, name, signature, first_line):
    fn = getattr(getattr(velmora, owner) if owner else velmora, name)
    assert fn.__text_signature__ == signature
    # inspect shows the bound instance as a positional-only "self"
    assert str(inspect.signature(fn)) == signature.replace("$self", "self, /")
    assert fn.__doc__.strip()
    if first_line is not None:
        assert fn.__doc__.splitlines()[0] == first_line


def test_spectrum_has_exactly_the_specified_methods():
    public = sorted(n for n in vars(velmora.Spectrum) if not n.startswith("_"))
    assert public == sorted(name for owner, name, *_ in CALLABLES if owner == "Spectrum")


MEASUREMENT_DOC = (
    "Native storage for the unreleased velmora.io.Measurement facade.\n"
    "Reading preserves source arrays; selecting a mapping performs only detector\n"
    "arithmetic and conversion to eV. No processing or input mutation occurs.")

# Its methods are documented by their text signatures alone.
MEASUREMENT_METHODS = {
    "arrays": "($self, scan=0, mapping_json=None)",
    "spectrum": "($self, scan=0, mapping_json=None)",
    "document_json": "($self)",
    "select_datasets": "($self, paths)",
}


def test_measurement_docstring_and_method_signatures():
    cls = velmora.Measurement
    assert cls.__doc__ == MEASUREMENT_DOC
    public = sorted(n for n in vars(cls) if not n.startswith("_"))
    assert public == sorted(MEASUREMENT_METHODS)
    for name, signature in MEASUREMENT_METHODS.items():
        fn = getattr(cls, name)
        assert fn.__text_signature__ == signature
        assert fn.__doc__ is None
