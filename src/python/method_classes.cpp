// NormalizationMethod and BackgroundMethod: selectors of a stage's algorithm,
// built only by their static factories.
#include "python/borrow.h"
#include "python/classes.h"
#include "python/methods.h"

namespace velmora::py {

namespace {

using xafs::BackgroundMethod;
using xafs::NormalizationMethod;

// --- NormalizationMethod ---------------------------------------------------------

PyObject* normalization_from_prepostedge(PyObject*, const Args& args) {
    // The first argument as a PrePostEdge instance behind a shared borrow: the record is only
    // read, and `parameters` holds the borrow while the record is copied below.
    Shared<xafs::PrePostEdge> parameters = arg_instance<xafs::PrePostEdge>(args, 0);
    // An empty handle means the argument was refused; returning nullptr passes that failure out
    // through the guarded call wrapper.
    if (!parameters) return nullptr;
    // wrap moves the new NormalizationMethod into a freshly allocated object, so the object holds
    // the values read now, not a link to `parameters`.
    return wrap(NormalizationMethod(*parameters));
}

// PrePostEdge{} is the same record that the keyword-free PrePostEdge() constructor builds, since
// construct starts from a value-initialised record and fills in only the given keywords.
PyObject* new_prepostedge(PyObject*, const Args&) {
    return wrap(NormalizationMethod(xafs::PrePostEdge{}));
}

// Nothing here rejects the MBack placeholder; the refusal belongs to later stages.
PyObject* new_mback(PyObject*, const Args&) { return wrap(NormalizationMethod(xafs::MBack{})); }

// A compile-time Text, so it can be the Owner template argument that method<> parses each
// docstring with.
constexpr Text kNormalization = PyClass<NormalizationMethod>::name;

// No signature here starts with $self, so method<> marks each row METH_STATIC and the factories
// are called on the class; the all-null row ends the table.
PyMethodDef normalization_methods[] = {
    method<kNormalization,
           "PrePostEdge(parameters)\n--\n\n"
           "Copy PrePostEdge parameters into a normalization method.\n\n"
           "The copy shares nothing with `parameters`: later edits of it do not reach the\n"
           "method.",
           normalization_from_prepostedge>(),
    method<kNormalization,
           "new_prepostedge()\n--\n\n"
           "Create a normalization method with automatic pre/post-edge settings.\n\n"
           "Equivalent to NormalizationMethod.PrePostEdge(PrePostEdge()).",
           new_prepostedge>(),
    method<kNormalization,
           "new_mback()\n--\n\n"
           "Create the unimplemented MBack normalization placeholder.\n\n"
           "Selecting it succeeds; normalize() and every later stage then raise ValueError.",
           new_mback>(),
    {nullptr, nullptr, 0, nullptr},
};

// --- BackgroundMethod ------------------------------------------------------------

PyObject* background_from_autobk(PyObject*, const Args& args) {
    // Same steps as the PrePostEdge factory, for an AUTOBK argument.
    Shared<xafs::AUTOBK> parameters = arg_instance<xafs::AUTOBK>(args, 0);
    if (!parameters) return nullptr;
    return wrap(BackgroundMethod(*parameters));
}

// Likewise, AUTOBK{} equals AUTOBK() called with no keywords.
PyObject* new_autobk(PyObject*, const Args&) { return wrap(BackgroundMethod(xafs::AUTOBK{})); }

PyObject* new_ilpbkg(PyObject*, const Args&) { return wrap(BackgroundMethod(xafs::ILPBkg{})); }

constexpr Text kBackground = PyClass<BackgroundMethod>::name;

PyMethodDef background_methods[] = {
    method<kBackground,
           "AUTOBK(parameters)\n--\n\n"
           "Copy AUTOBK parameters into a background method.\n\n"
           "The copy shares nothing with `parameters`: later edits of it do not reach the\n"
           "method.",
           background_from_autobk>(),
    method<kBackground,
           "new_autobk()\n--\n\n"
           "Create a background method using the recommended AUTOBK defaults.\n\n"
           "Equivalent to BackgroundMethod.AUTOBK(AUTOBK()): rbkg 1.0, kstep 0.05, kweight 1,\n"
           "window 'Hanning', solver 'LinearDirect', clamp_scale_policy 'FixedPenalty' with\n"
           "clamp_lambda 0.001.",
           new_autobk>(),
    method<kBackground,
           "new_ilpbkg()\n--\n\n"
           "Create the unimplemented ILPBkg background placeholder.\n\n"
           "Selecting it succeeds; calc_background() and every later stage then raise\n"
           "RuntimeError.",
           new_ilpbkg>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Neither class has a tp_new slot and both set Py_TPFLAGS_DISALLOW_INSTANTIATION, so calling the
// class raises TypeError; wrap allocates through tp_alloc and is unaffected. exec_module must run
// this before add_class, which reads PyClass<...>::type.
bool create_method_classes() {
    // && skips BackgroundMethod once NormalizationMethod fails; create_class reuses a class that
    // already exists.
    return create_class<NormalizationMethod>(
               {
                   {Py_tp_doc,
                    const_cast<char*>(
                        "Select the normalization algorithm and own a copy of its settings.\n\n"
                        "Made only by the static factories PrePostEdge(parameters),\n"
                        "new_prepostedge() and new_mback(); pass it to\n"
                        "Spectrum.set_normalization_method, which copies it again.")},
                   {Py_tp_methods, normalization_methods},
               },
               Py_TPFLAGS_DISALLOW_INSTANTIATION) &&
           create_class<BackgroundMethod>(
               {
                   {Py_tp_doc,
                    const_cast<char*>(
                        "Select a background algorithm and own a copy of its settings.\n\n"
                        "Made only by the static factories AUTOBK(parameters), new_autobk() and\n"
                        "new_ilpbkg(); pass it to Spectrum.set_background_method, which copies it\n"
                        "again.")},
                   {Py_tp_methods, background_methods},
               },
               Py_TPFLAGS_DISALLOW_INSTANTIATION);
}

}  // namespace velmora::py
