// The extension module `_core`: multi-phase initialisation with one execution
// step that registers the module's contents in their fixed order.
#include "python/arrays.h"
#include "python/classes.h"
#include "python/errors.h"

namespace velmora::py {

namespace {

// VELMORA_VERSION comes from the project version in CMakeLists.txt.
int add_version(PyObject* module) {
    return PyModule_AddStringConstant(module, "__version__", VELMORA_VERSION);
}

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
    add_class<measurement::Measurement>,
    add_read_qas_transmission,
    add_version,
};

int exec_module(PyObject* module) {
    return guarded([&]() -> int {
        // The types exist once per process; a re-executed module shares them.
        if (!init_panic_exception() || !init_array_holder() || !create_settings_classes() ||
            !create_method_classes() || !create_spectrum_class() ||
            !create_measurement_class())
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
