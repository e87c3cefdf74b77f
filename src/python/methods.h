// Method, function and constructor definitions from one table row each: the
// docstring's text signature declares the parameters, and the body receives
// the bound arguments. Every entry point runs under `guarded`, so no C++
// exception reaches the interpreter.
#pragma once

#include "python/args.h"
#include "python/errors.h"
#include "python/py.h"
#include "python/signature.h"

namespace velmora::py {

// A method or function body: `self` (nullptr for static methods and
// constructors) and the arguments bound to the signature.
using Body = PyObject* (*)(PyObject* self, const Args& args);

namespace detail {

template <Text Owner, Text Doc>
inline constexpr Signature signature_of = parse_signature(Owner.view(), Doc.view());

template <Text Owner, Text Doc, Body F>
PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        Args bound(signature_of<Owner, Doc>);
        if (!bind(bound, args, nargs, kwnames)) return nullptr;
        return F(self, bound);
    });
}

template <Text Owner, Text Doc>
inline constexpr Signature constructor_signature = parse_signature(Owner.view(), Doc.view(), "__new__");

}  // namespace detail

// The PyMethodDef of a method of class `Owner` (static unless the signature
// starts with "$self") or, with an empty Owner, of a module function.
// `Doc` is the whole docstring: "name(params)\n--\n\n" and the text.
template <Text Owner, Text Doc, Body F>
PyMethodDef method() {
    constexpr const Signature& sig = detail::signature_of<Owner, Doc>;
    const int flags = METH_FASTCALL | METH_KEYWORDS | (sig.has_self ? 0 : METH_STATIC);
    return {sig.name.c_str(),
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::call<Owner, Doc, F>)),
            flags, Doc.c_str()};
}

// The tp_new of class `Owner`, whose docstring `Doc` starts with the
// constructor's text signature; messages name it "{Owner}.__new__()".
template <Text Owner, Text Doc, Body F>
PyObject* constructor(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        Args bound(detail::constructor_signature<Owner, Doc>);
        if (!bind(bound, args, kwargs)) return nullptr;
        return F(nullptr, bound);
    });
}

}  // namespace velmora::py
