/*
 * Converts one Python object into one C++ value per overload. Each overload returns false with a
 * Python exception set, and `out` is written only on success. The numeric overloads rely on the
 * interpreter's own coercions, while bool and str require exact types. The list overload converts
 * each item through the str overload.
 */
#include "python/convert.h"

#include <algorithm>
#include <limits>

namespace velmora::py {

bool convert(PyObject* value, double& out) {
    const double v = PyFloat_AsDouble(value);
    // -1.0 is also a valid float, so it counts as failure only when an error is pending.
    if (v == -1.0 && PyErr_Occurred()) return false;
    out = v;
    return true;
}

bool convert(PyObject* value, std::int32_t& out) {
    int overflow = 0;
    // Overflow past long long is reported through the flag, not as an error. For example, 2**40
    // fits in a long long but fails the 32-bit range check below.
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    if (overflow != 0 || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
        return false;
    }
    out = static_cast<std::int32_t>(v);
    return true;
}

bool convert(PyObject* value, std::size_t& out) {
    // PyNumber_Index refuses a float with TypeError. A negative int makes PyLong_AsSize_t raise
    // OverflowError.
    Ref index(PyNumber_Index(value));
    if (!index) return false;
    const std::size_t v = PyLong_AsSize_t(index.get());
    if (v == static_cast<std::size_t>(-1) && PyErr_Occurred()) return false;
    out = v;
    return true;
}

bool convert(PyObject* value, bool& out) {
    if (!PyBool_Check(value)) {
        raise_not_instance(value, "bool");
        return false;
    }
    // True and False are singletons, so identity decides the value.
    out = value == Py_True;
    return true;
}

bool convert(PyObject* value, std::string& out) {
    if (!PyUnicode_Check(value)) {
        raise_not_instance(value, "str");
        return false;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
    if (!utf8) return false;
    out.assign(utf8, static_cast<std::size_t>(size));
    return true;
}

bool convert(PyObject* value, std::vector<std::string>& out) {
    if (PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "'str' object is not accepted as a sequence of str");
        return false;
    }
    if (!PySequence_Check(value)) {
        raise_not_instance(value, "Sequence");
        return false;
    }
    const Py_ssize_t size = PySequence_Size(value);
    if (size < 0) return false;
    std::vector<std::string> items;
    // The length is the object's own claim: reserve only a modest part of it.
    items.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(size, 4096)));
    for (Py_ssize_t i = 0; i < size; ++i) {
        Ref item(PySequence_GetItem(value, i));
        if (!item) return false;
        std::string text;
        // The first non-str item stops the loop, and `out` keeps its earlier contents.
        if (!convert(item.get(), text)) return false;
        items.push_back(std::move(text));
    }
    out = std::move(items);
    return true;
}

}  // namespace velmora::py
