#include "python/convert.h"

#include <limits>

namespace velmora::py {

bool convert(PyObject* value, double& out) {
    const double v = PyFloat_AsDouble(value);
    if (v == -1.0 && PyErr_Occurred()) return false;
    out = v;
    return true;
}

bool convert(PyObject* value, std::int32_t& out) {
    int overflow = 0;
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

}  // namespace velmora::py
