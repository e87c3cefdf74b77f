/*
 * Sets the binding's Python exceptions. Each raising function returns nullptr or nothing, so
 * callers can return its result directly. The panic type is created once and held for the process;
 * raise_panic falls back to SystemError while it is absent.
 */
#include "python/errors.h"

namespace velmora::py {

namespace {

// The panic exception type; created once and kept for the process.
PyObject* panic_type = nullptr;

}  // namespace

PyObject* raise_error(const xafs::XAFSError& error) {
    using Kind = xafs::XAFSError::Kind;
    // Data and normalization failures describe bad input, so they become ValueError; all other
    // kinds become RuntimeError.
    const bool invalid_value =
        error.kind() == Kind::DataError || error.kind() == Kind::NormalizationError;
    PyErr_SetString(invalid_value ? PyExc_ValueError : PyExc_RuntimeError,
                    error.to_string().c_str());
    return nullptr;
}

void raise_not_instance(PyObject* value, const char* expected) {
    if (value == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
        return;
    }
    Ref type_name(PyType_GetName(Py_TYPE(value)));
    // If the type name cannot be read, the error from PyType_GetName stays set instead of the
    // TypeError.
    if (!type_name) return;
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", type_name.get(),
                 expected);
}

PyObject* raise_value_error(std::string_view message) {
    // With "replace", invalid UTF-8 becomes U+FFFD instead of a decoding failure.
    Ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
    return nullptr;
}

void add_argument_note(const char* name) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return;
    // add_note needs an exception instance, while a pending error may hold only a type and a raw
    // value. The traceback is attached again so that it is not lost.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value) {
        if (traceback) PyException_SetTraceback(value, traceback);
        Ref result(PyObject_CallMethod(value, "add_note", "s",
                                       ("while processing '" + std::string(name) + "'").c_str()));
        // A note that cannot be added must not replace the original error.
        if (!result) PyErr_Clear();
    }
    // Hands the three fetched references back to the interpreter, with or without the note.
    PyErr_Restore(type, value, traceback);
}

bool init_panic_exception() {
    // A second call keeps the existing type.
    if (panic_type) return true;
    panic_type = PyErr_NewExceptionWithDoc(
        "velmora.PanicException",
        "A broken internal invariant of velmora: a fault of the library, not of the data.\n\n"
        "Derives from BaseException so that ordinary `except Exception` handlers do not\n"
        "swallow it.",
        PyExc_BaseException, nullptr);
    return panic_type != nullptr;
}

PyObject* raise_panic(const char* what) {
    PyErr_SetString(panic_type ? panic_type : PyExc_SystemError, what);
    return nullptr;
}

}  // namespace velmora::py
