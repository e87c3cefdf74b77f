// Spectrum: one XASSpectrum with its setters, its five processing stages and
// its result getters.
#include <exception>
#include <optional>

#include "python/arrays.h"
#include "python/borrow.h"
#include "python/classes.h"
#include "python/convert.h"
#include "python/methods.h"

namespace velmora::py {

namespace {

using xafs::XASSpectrum;
using Stage = xafs::Result<void, xafs::XAFSError> (XASSpectrum::*)();
using ResultGetter = xafs::OptVector (XASSpectrum::*)() const;

// --- construction ----------------------------------------------------------------

PyObject* from_arrays(PyObject*, const Args& args) {
    // args[0] and args[1] are energy and mu, in the order of the text signature
    // "from_arrays(energy, mu)". The first parameter is ignored because the function serves both
    // as a class-level method and as the constructor's body. An empty optional means conversion or
    // validation failed, and the null return reports that failure to Python.
    std::optional<XASSpectrum> spectrum = spectrum_from_arrays(args[0], args[1]);
    if (!spectrum) return nullptr;
    // The validated spectrum is moved into a new Python object, so its arrays are not copied a
    // second time.
    return wrap(std::move(*spectrum));
}

// --- setters -----------------------------------------------------------------------

PyObject* set_spectrum(PyObject* self, const Args& args) {
    // The exclusive borrow is taken before the input is converted. A spectrum that is busy in a
    // stage on another thread is therefore refused before any conversion work is done.
    Exclusive<XASSpectrum> spectrum = borrow_mut<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    // Validated in full on a temporary spectrum first, so that invalid input
    // changes nothing.
    std::optional<XASSpectrum> validated = spectrum_from_arrays(args[0], args[1]);
    if (!validated) return nullptr;
    // energy and mu are taken from the temporary that already passed the full constructor checks,
    // so the stored arrays always satisfy them. The temporary is discarded when the function
    // returns.
    spectrum->set_spectrum(*validated->energy(), *validated->mu());
    // Every setter returns a new reference to self rather than None, which is what lets calls
    // chain.
    return Py_NewRef(self);
}

// Takes the single e0 argument as a double and hands it to the spectrum unchecked; range problems
// only surface when a later stage uses it.
PyObject* set_e0(PyObject* self, const Args& args) {
    Exclusive<XASSpectrum> spectrum = borrow_mut<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    double e0 = 0.0;
    // arg converts argument 0 into e0. On failure the pending error is returned before the
    // spectrum is touched, so a bad value leaves E0 unchanged.
    if (!arg(args, 0, e0)) return nullptr;
    spectrum->set_e0(e0);
    return Py_NewRef(self);
}

// A method argument: absent or None selects the defaults; an instance of the
// settings class (borrowable) or of the selector class is copied; anything
// else raises the error of the selector attempt, without an argument note.
template <class Selector, class Settings>
bool method_argument(PyObject* value, std::optional<Selector>& out) {
    // A null value means the optional argument was omitted. Both a null value and None leave out
    // empty, and an empty optional passed on to the setter selects the default method.
    if (!value || value == Py_None) return true;
    // The settings class is tried first, so a PrePostEdge or AUTOBK instance becomes a
    // NormalizationMethod or BackgroundMethod built from it.
    if (PyObject_TypeCheck(value, PyClass<Settings>::type)) {
        if (Shared<Settings> settings = borrow<Settings>(value)) {
            // emplace constructs the Selector from the Settings copy, so later changes to the
            // caller's object have no effect here.
            out.emplace(*settings);
            return true;
        }
        // The failed settings borrow leaves an exception set. It is discarded so that the selector
        // attempt below runs with no error pending, and its error is the one reported.
        PyErr_Clear();
    }
    // For a Settings instance this attempt normally fails too, so the caller sees the selector
    // borrow's error, with no argument note.
    Shared<Selector> selector = borrow_instance<Selector>(value);
    if (!selector) return false;
    out.emplace(*selector);
    return true;
}

PyObject* set_normalization_method(PyObject* self, const Args& args) {
    Exclusive<XASSpectrum> spectrum = borrow_mut<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    // Stays empty when the argument is None or absent. That emptiness, moved into the spectrum,
    // means automatic pre/post-edge settings.
    std::optional<xafs::NormalizationMethod> method;
    if (!method_argument<xafs::NormalizationMethod, xafs::PrePostEdge>(args[0], method))
        return nullptr;
    spectrum->set_normalization_method(std::move(method));
    return Py_NewRef(self);
}

PyObject* set_background_method(PyObject* self, const Args& args) {
    Exclusive<XASSpectrum> spectrum = borrow_mut<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    std::optional<xafs::BackgroundMethod> method;
    // Same pattern as the normalization setter, with AUTOBK as the settings class that can stand
    // in for a BackgroundMethod.
    if (!method_argument<xafs::BackgroundMethod, xafs::AUTOBK>(args[0], method)) return nullptr;
    spectrum->set_background_method(std::move(method));
    return Py_NewRef(self);
}

PyObject* set_fft(PyObject* self, const Args& args) {
    Exclusive<XASSpectrum> spectrum = borrow_mut<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    // The shared borrow of the XrayFFTF object lasts until return, so the copy made by set_fft
    // reads a consistent object.
    Shared<xafs::XrayFFTF> parameters = arg_instance<xafs::XrayFFTF>(args, 0);
    if (!parameters) return nullptr;
    spectrum->set_fft(*parameters);
    return Py_NewRef(self);
}

PyObject* set_ifft(PyObject* self, const Args& args) {
    Exclusive<XASSpectrum> spectrum = borrow_mut<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    // Only an XrayFFTR is accepted. Forward results are kept, so only the inverse transform has to
    // rerun.
    Shared<xafs::XrayFFTR> parameters = arg_instance<xafs::XrayFFTR>(args, 0);
    if (!parameters) return nullptr;
    spectrum->set_ifft(*parameters);
    return Py_NewRef(self);
}

// Takes no arguments; Args is unused. The call clears derived results while keeping stage
// settings.
PyObject* invalidate_derived(PyObject* self, const Args&) {
    Exclusive<XASSpectrum> spectrum = borrow_mut<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    spectrum->invalidate_derived();
    return Py_NewRef(self);
}

// --- processing stages -------------------------------------------------------------

// Runs a stage with the interpreter lock released; the exclusive borrow
// keeps every other thread off this spectrum meanwhile.
template <Stage Run>
PyObject* stage(PyObject* self, const Args&) {
    // One template body serves find_e0, normalize, calc_background, fft and ifft, each
    // instantiated with its member pointer.
    Exclusive<XASSpectrum> spectrum = borrow_mut<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    // The reference is taken while the interpreter lock is still held. result and fault are
    // declared before Py_BEGIN_ALLOW_THREADS because that macro opens a block, and both are read
    // after Py_END_ALLOW_THREADS closes it.
    XASSpectrum& target = *spectrum;
    xafs::Result<void, xafs::XAFSError> result;
    std::exception_ptr fault;
    Py_BEGIN_ALLOW_THREADS
    try {
        result = (target.*Run)();
    } catch (...) {
        fault = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (fault) std::rethrow_exception(fault);  // becomes a Python exception in `guarded`
    // A stage that returned an XAFSError becomes a Python exception through raise_error. A
    // successful stage returns self for chaining.
    if (!result) return raise_error(result.error());
    return Py_NewRef(self);
}

// --- result getters ----------------------------------------------------------------

PyObject* e0(PyObject* self, const Args&) {
    // Getters take a shared borrow, so they only read the spectrum and never invalidate anything.
    Shared<XASSpectrum> spectrum = borrow<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    // to_python maps the optional edge energy, which the docstring says is None while unset.
    return to_python(spectrum->e0());
}

// One template serves all the array getters. Each instantiation binds a const member returning an
// OptVector.
template <ResultGetter Get>
PyObject* result(PyObject* self, const Args&) {
    Shared<XASSpectrum> spectrum = borrow<XASSpectrum>(self);
    if (!spectrum) return nullptr;
    // to_numpy builds a new array from the returned vector, or None when the stage has not run.
    // The array shares no memory with the spectrum.
    return to_numpy(((*spectrum).*Get)());
}

// --- the class -------------------------------------------------------------------------

constexpr Text kSpectrum = PyClass<XASSpectrum>::name;

// The first line, "Spectrum(energy, mu)", is the constructor's text signature: it is parsed for
// argument matching and the name in messages. The "\n--\n\n" after it is the separator CPython
// uses to split a text signature from the rest of a docstring.
constexpr Text kClassDoc =
    "Spectrum(energy, mu)\n--\n\n"
    "Own a measured absorption spectrum and its calculated processing stages.\n\n"
    "energy (eV) and mu are any objects NumPy turns into one-dimensional float64\n"
    "arrays; they are copied and must have equal lengths, at least two samples,\n"
    "finite values and strictly increasing energy (ValueError otherwise).\n\n"
    "The stages find_e0(), normalize(), calc_background(), fft() and ifft() each run\n"
    "their missing prerequisites and use documented defaults for every stage without\n"
    "settings; they release the interpreter lock while computing and return the same\n"
    "spectrum, so calls chain: Spectrum(e, mu).fft().chir_mag(). While a stage runs,\n"
    "any other call on this spectrum from another thread raises RuntimeError at once.\n"
    "Settings objects are copied in, and result getters return new arrays (or None\n"
    "before their stage has run); nothing is shared with the caller.";

// Each entry pairs the owner name kSpectrum with a docstring, whose first line is that callable's
// only parameter declaration. A "$self" first marks an instance method, and "method=None" makes
// that argument optional. The all-null entry at the end is the sentinel CPython requires to find
// the end of the table.
PyMethodDef spectrum_methods[] = {
    method<kSpectrum,
           "from_arrays(energy, mu)\n--\n\n"
           "Create a spectrum from energy in eV and corresponding absorption mu.\n\n"
           "The same as Spectrum(energy, mu): the inputs are converted with\n"
           "numpy.asarray(..., 'float64'), copied and validated.",
           from_arrays>(),
    method<kSpectrum,
           "set_spectrum($self, energy, mu)\n--\n\n"
           "Replace measured energy/mu, copy the inputs and clear E0 and derived results.\n\n"
           "The inputs are validated as by the constructor before anything changes. Stage\n"
           "settings, including values resolved by earlier runs, are kept. Returns self.",
           set_spectrum>(),
    method<kSpectrum,
           "set_e0($self, e0)\n--\n\n"
           "Set the absorption edge energy in eV and clear all dependent results.\n\n"
           "The value is also written into the normalization settings and AUTOBK's ek0. It\n"
           "is not checked here: a value outside the data fails when normalizing. Fit ranges\n"
           "resolved by an earlier normalization are kept: they are offsets from E0 and so\n"
           "move with the new edge. Returns self.",
           set_e0>(),
    method<kSpectrum,
           "set_normalization_method($self, method=None)\n--\n\n"
           "Copy the selected normalization method and clear normalization and later results.\n\n"
           "method is a PrePostEdge, a NormalizationMethod, or None for automatic pre/post-edge\n"
           "settings. An e0 set in the method becomes the spectrum's E0; otherwise the\n"
           "spectrum's E0 is written into the copy. Returns self.",
           set_normalization_method>(),
    method<kSpectrum,
           "set_background_method($self, method=None)\n--\n\n"
           "Copy the selected background method and clear background and Fourier results.\n\n"
           "method is an AUTOBK, a BackgroundMethod, or None for the default AUTOBK settings.\n"
           "Returns self.",
           set_background_method>(),
    method<kSpectrum,
           "set_fft($self, parameters)\n--\n\n"
           "Copy forward settings and clear Fourier and inverse results.\n\n"
           "parameters must be an XrayFFTF. Returns self.",
           set_fft>(),
    method<kSpectrum,
           "set_ifft($self, parameters)\n--\n\n"
           "Copy inverse settings and clear q()/chiq(), preserving forward results.\n\n"
           "parameters must be an XrayFFTR. Returns self.",
           set_ifft>(),
    method<kSpectrum,
           "invalidate_derived($self)\n--\n\n"
           "Clear normalization, background and Fourier results, keeping stage settings.\n\n"
           "An automatically estimated edge step is estimated again on the next run; an\n"
           "explicit one is kept. Returns self.",
           invalidate_derived>(),
    method<kSpectrum,
           "find_e0($self)\n--\n\n"
           "Estimate the absorption edge from the energy derivative of mu.\n\n"
           "Stores E0 (eV) in the spectrum and in its stage settings and clears dependent\n"
           "results. Raises ValueError for unusable data. Returns self.",
           stage<&XASSpectrum::find_e0>>(),
    method<kSpectrum,
           "normalize($self)\n--\n\n"
           "Fit pre/post-edge baselines and compute dimensionless normalized absorption.\n\n"
           "Uses the normalization method set (default: automatic PrePostEdge) and finds E0\n"
           "first when none is known. Afterwards pre_edge(), post_edge(), norm() and flat()\n"
           "are set, on the energy grid. Raises ValueError on failure. Returns self.",
           stage<&XASSpectrum::normalize>>(),
    method<kSpectrum,
           "calc_background($self)\n--\n\n"
           "Fit the selected smooth background and calculate dimensionless chi(k).\n\n"
           "Uses the background method set (default: AUTOBK with its recommended settings)\n"
           "and normalizes first when normalization results are missing. Afterwards k() and\n"
           "chi() are set. Raises RuntimeError (ValueError for normalization failures).\n"
           "Returns self.",
           stage<&XASSpectrum::calc_background>>(),
    method<kSpectrum,
           "fft($self)\n--\n\n"
           "Compute the weighted k-to-R Fourier transform, running missing prerequisites.\n\n"
           "Uses the forward settings set with set_fft (default: XrayFFTF()). Afterwards r(),\n"
           "chir_real(), chir_imag(), chir_mag(), kwin() and kwin_k() are set. Returns self.",
           stage<&XASSpectrum::fft>>(),
    method<kSpectrum,
           "ifft($self)\n--\n\n"
           "Back-transform the stored Fourier signal to a real signal on q().\n\n"
           "Runs fft() first when its results are missing and uses the inverse settings set\n"
           "with set_ifft (default: XrayFFTR()). Afterwards q() and chiq() are set. Returns\n"
           "self.",
           stage<&XASSpectrum::ifft>>(),
    method<kSpectrum,
           "e0($self)\n--\n\n"
           "Return the detected or assigned edge energy E0 in eV, or None if unset.",
           e0>(),
    method<kSpectrum,
           "pre_edge($self)\n--\n\n"
           "Fitted pre-edge baseline on the original energy grid, in mu units.\n\n"
           "A new float64 array, or None before normalization.",
           result<&XASSpectrum::pre_edge>>(),
    method<kSpectrum,
           "post_edge($self)\n--\n\n"
           "Fitted post-edge baseline on the original energy grid, in mu units.\n\n"
           "A new float64 array, or None before normalization.",
           result<&XASSpectrum::post_edge>>(),
    method<kSpectrum,
           "norm($self)\n--\n\n"
           "Dimensionless normalized absorption on the original energy grid.\n\n"
           "(mu - pre_edge) / edge_step as a new float64 array, or None before normalization.",
           result<&XASSpectrum::norm>>(),
    method<kSpectrum,
           "flat($self)\n--\n\n"
           "Dimensionless normalized absorption with the fitted post-edge trend removed.\n\n"
           "Equal to norm() below E0. A new float64 array, or None before normalization.",
           result<&XASSpectrum::flat>>(),
    method<kSpectrum,
           "k($self)\n--\n\n"
           "Uniform background k axis in inverse angstroms, paired with chi().\n\n"
           "A new float64 array, or None unless AUTOBK background removal has run.",
           result<&XASSpectrum::k>>(),
    method<kSpectrum,
           "chi($self)\n--\n\n"
           "Unweighted, dimensionless EXAFS oscillation on k().\n\n"
           "A new float64 array, or None unless AUTOBK background removal has run.",
           result<&XASSpectrum::chi>>(),
    method<kSpectrum,
           "r($self)\n--\n\n"
           "Forward-transform R axis in angstroms, paired with chir_real/imag/mag().\n\n"
           "A new float64 array up to rmax_out, or None before fft().",
           result<&XASSpectrum::r>>(),
    method<kSpectrum,
           "chir_real($self)\n--\n\n"
           "Real component of the complex forward transform, paired with r().\n\n"
           "A new float64 array, or None before fft().",
           result<&XASSpectrum::chir_real>>(),
    method<kSpectrum,
           "chir_imag($self)\n--\n\n"
           "Imaginary component of the complex forward transform, paired with r().\n\n"
           "A new float64 array, or None before fft().",
           result<&XASSpectrum::chir_imag>>(),
    method<kSpectrum,
           "chir_mag($self)\n--\n\n"
           "Magnitude of the complex forward transform, paired with r().\n\n"
           "A new float64 array, or None before fft().",
           result<&XASSpectrum::chir_mag>>(),
    method<kSpectrum,
           "kwin($self)\n--\n\n"
           "Dimensionless forward Fourier-window values, paired with kwin_k().\n\n"
           "A new float64 array, or None before fft().",
           result<&XASSpectrum::kwin>>(),
    method<kSpectrum,
           "kwin_k($self)\n--\n\n"
           "k axis of the forward Fourier window, in inverse angstroms.\n\n"
           "With the 'Larch' grid i * kstep, with the 'Input' grid a copy of k(). A new\n"
           "float64 array, or None before fft().",
           result<&XASSpectrum::kwin_k>>(),
    method<kSpectrum,
           "q($self)\n--\n\n"
           "Back-transform q axis in inverse angstroms, paired with chiq().\n\n"
           "A new float64 array, or None before ifft().",
           result<&XASSpectrum::q>>(),
    method<kSpectrum,
           "chiq($self)\n--\n\n"
           "Real R-filtered signal on q(), retaining the forward weighting and window.\n\n"
           "A new float64 array, or None before ifft().",
           result<&XASSpectrum::chiq>>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Registers the class with three slots. The constructor slot reuses from_arrays, so Spectrum(e,
// mu) and Spectrum.from_arrays(e, mu) share one conversion and validation path. The return value
// is create_class's success flag.
bool create_spectrum_class() {
    // kClassDoc is a namespace-scope constant, so the pointer handed to Py_tp_doc stays valid for
    // the program's lifetime. The const_cast only fits the slot's pointer type.
    return create_class<XASSpectrum>({
        {Py_tp_new, reinterpret_cast<void*>(&constructor<kSpectrum, kClassDoc, from_arrays>)},
        {Py_tp_doc, const_cast<char*>(kClassDoc.c_str())},
        {Py_tp_methods, spectrum_methods},
    });
}

}  // namespace velmora::py
