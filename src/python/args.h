// Argument matching: binds positional and keyword arguments to the
// parameters of a text signature, raising the TypeError messages of the
// binding layer for every mismatch.
#pragma once

#include <cstddef>

#include "python/py.h"
#include "python/signature.h"

namespace velmora::py {

// Arguments bound to the parameters of one signature (borrowed references;
// nullptr for a parameter that was not given).
class Args {
public:
    explicit Args(const Signature& signature) : signature_(&signature) {}

    PyObject* operator[](std::size_t i) const { return values_[i]; }
    bool given(std::size_t i) const { return values_[i] != nullptr; }
    const char* name(std::size_t i) const { return signature_->params[i].name.c_str(); }
    const Signature& signature() const { return *signature_; }

private:
    friend class Binder;
    const Signature* signature_;
    PyObject* values_[kMaxParams]{};
};

// Vectorcall form (METH_FASTCALL | METH_KEYWORDS): `kwnames` holds the
// keyword names, whose values follow the positional ones in `args`.
bool bind(Args& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Tuple-and-dict form (tp_new).
bool bind(Args& out, PyObject* args, PyObject* kwargs);

}  // namespace velmora::py
