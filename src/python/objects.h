// Python objects that own one core value, and the registry of their types.
#pragma once

#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "python/errors.h"
#include "python/py.h"
#include "python/signature.h"

namespace velmora::py {

// Borrow state of one object: 0 free, n > 0 shared by n readers, -1 held
// exclusively. Changed only with the interpreter lock held.
struct BorrowFlag {
    Py_ssize_t state = 0;
};

// The instance layout of every class: the object header, the borrow state
// and the one core value the object owns.
template <class Value>
struct Object {
    PyObject_HEAD
    BorrowFlag borrow;
    Value value;
};

// The Python class of a core value type: its class name, its qualified name
// and its type object, created once per process when the module is first
// executed. Declared with VELMORA_PY_CLASS.
template <class Value>
struct PyClass;

#define VELMORA_PY_CLASS(Value, Name, Qualified)                 \
    template <>                                                  \
    struct PyClass<Value> {                                      \
        static constexpr ::velmora::py::Text name = Name;        \
        static constexpr const char* qualified = Qualified;      \
        static inline PyTypeObject* type = nullptr;              \
    }

template <class Value>
Object<Value>* object_of(PyObject* self) {
    return reinterpret_cast<Object<Value>*>(self);
}

// True for an instance of Value's class; otherwise raises the class-mismatch
// TypeError.
template <class Value>
bool check_instance(PyObject* value) {
    if (PyObject_TypeCheck(value, PyClass<Value>::type)) return true;
    raise_not_instance(value, PyClass<Value>::name.c_str());
    return false;
}

// A new Python object owning `value`.
template <class Value>
PyObject* wrap(Value value) {
    PyTypeObject* type = PyClass<Value>::type;
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (!self) return nullptr;
    Object<Value>* object = object_of<Value>(self);
    new (&object->borrow) BorrowFlag{};
    new (&object->value) Value(std::move(value));
    return self;
}

template <class Value>
void dealloc(PyObject* self) {
    object_of<Value>(self)->value.~Value();
    PyTypeObject* type = Py_TYPE(self);
    auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free(self);
    Py_DECREF(type);  // instances of heap types own a reference to their type
}

// Creates Value's class from `slots` (the deallocator is added here) once per
// process; later calls reuse it. `flags` adds to Py_TPFLAGS_DEFAULT.
template <class Value>
bool create_class(std::initializer_list<PyType_Slot> slots, unsigned long flags = 0) {
    if (PyClass<Value>::type) return true;
    std::vector<PyType_Slot> all(slots);
    all.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<Value>)});
    all.push_back({0, nullptr});
    // The qualified name is a literal: the type keeps pointing at it.
    PyType_Spec spec = {PyClass<Value>::qualified, static_cast<int>(sizeof(Object<Value>)), 0,
                        static_cast<unsigned int>(Py_TPFLAGS_DEFAULT | flags), all.data()};
    PyObject* type = PyType_FromSpec(&spec);
    if (!type) return false;
    PyClass<Value>::type = reinterpret_cast<PyTypeObject*>(type);
    return true;
}

// Adds Value's class to `module` under its class name.
template <class Value>
int add_class(PyObject* module) {
    return PyModule_AddObjectRef(module, PyClass<Value>::name.c_str(),
                                 reinterpret_cast<PyObject*>(PyClass<Value>::type));
}

}  // namespace velmora::py
