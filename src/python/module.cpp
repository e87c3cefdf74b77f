// The extension module `_core`: multi-phase initialisation with one execution
// step that registers the module's contents in their fixed order.
#include <string>

#include "python/arrays.h"
#include "python/classes.h"
#include "python/convert.h"
#include "python/methods.h"
#include "xafs/io/qas.h"

namespace velmora::py {

namespace {

PyObject* read_qas_transmission(PyObject*, const Args& args) {
    std::string path;
    if (!arg(args, 0, path)) return nullptr;
    auto spectrum = xafs::io::load_spectrum_QAS_trans(path);
    if (!spectrum) return raise_error(xafs::XAFSError(spectrum.error()));
    return wrap(std::move(spectrum).value());
}

PyMethodDef read_qas_transmission_def = method<
    "",
    "read_qas_transmission(path)\n--\n\n"
    "Read a QAS transmission text file into a new Spectrum.\n\n"
    "path (str) names a whitespace-separated table ('#' starts a comment) whose first\n"
    "three columns are energy in eV, incident and transmitted intensity; mu is\n"
    "ln(incident / transmitted) and the samples are sorted by energy. The values are\n"
    "not validated here: a zero intensity gives a nonfinite mu that the processing\n"
    "stages report. A file that cannot be read as such a table raises RuntimeError.",
    read_qas_transmission>();

int add_read_qas_transmission(PyObject* module) {
    Ref name(PyModule_GetNameObject(module));
    if (!name) return -1;
    Ref function(PyCFunction_NewEx(&read_qas_transmission_def, nullptr, name.get()));
    if (!function) return -1;
    return PyModule_AddObjectRef(module, "read_qas_transmission", function.get());
}

int add_version(PyObject* module) { return PyModule_AddStringConstant(module, "__version__", "0.2.7"); }

// The module's contents, registered in this order; the first failure aborts
// the import.
using Registration = int (*)(PyObject* module);
constexpr Registration contents[] = {
    add_class<xafs::PrePostEdge>,
    add_class<xafs::AUTOBK>,
    add_class<xafs::XrayFFTF>,
    add_class<xafs::XrayFFTR>,
    add_class<xafs::NormalizationMethod>,
    add_class<xafs::BackgroundMethod>,
    add_class<xafs::XASSpectrum>,
    add_read_qas_transmission,
    add_version,
};

int exec_module(PyObject* module) {
    return guarded([&]() -> int {
        // The types exist once per process; a re-executed module shares them.
        if (!init_panic_exception() || !init_array_holder() || !create_settings_classes() ||
            !create_method_classes() || !create_spectrum_class())
            return -1;
        for (Registration add : contents)
            if (add(module) < 0) return -1;
        return 0;
    });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_core", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace velmora::py

PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&velmora::py::module_def); }
