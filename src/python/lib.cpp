// TEMPORARY minimal module until the binding layer is built.
#include <Python.h>

namespace {

int exec_module(PyObject* module) {
    return PyModule_AddStringConstant(module, "__version__", "0.2.7");
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_core", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&module_def); }
