// Conversions of single Python values into C++ values and back. A failed
// conversion raises the interpreter's own error (TypeError, OverflowError)
// or the class-mismatch TypeError; `arg` adds the note naming the argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python/args.h"
#include "python/errors.h"
#include "python/py.h"

namespace velmora::py {

// Anything the interpreter converts to a float: float, int, __float__, __index__.
bool convert(PyObject* value, double& out);
// An int (or __index__ object) within the 32-bit signed range.
bool convert(PyObject* value, std::int32_t& out);
// An int (or __index__ object) within the unsigned size range.
bool convert(PyObject* value, std::size_t& out);
// True or False only.
bool convert(PyObject* value, bool& out);
// A str only, as UTF-8.
bool convert(PyObject* value, std::string& out);
// Any sequence whose items are str, each as UTF-8; a str itself is refused
// (it would otherwise read as a sequence of one-character texts).
bool convert(PyObject* value, std::vector<std::string>& out);

// Converts argument `i`; on failure the exception carries the note
// "while processing '{name}'".
template <class T>
bool arg(const Args& args, std::size_t i, T& out) {
    if (convert(args[i], out)) return true;
    add_argument_note(args.name(i));
    return false;
}

inline PyObject* to_python(double v) { return PyFloat_FromDouble(v); }
inline PyObject* to_python(std::int32_t v) { return PyLong_FromLong(v); }
inline PyObject* to_python(std::size_t v) { return PyLong_FromSize_t(v); }
inline PyObject* to_python(bool v) { return PyBool_FromLong(v); }
inline PyObject* to_python(const char* v) { return PyUnicode_FromString(v); }

template <class T>
PyObject* to_python(const std::optional<T>& v) {
    return v ? to_python(*v) : none();
}

}  // namespace velmora::py
