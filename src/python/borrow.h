// Shared and exclusive borrows of an object's core value. A borrow that
// conflicts with one held elsewhere fails at once (RuntimeError "Already
// borrowed" / "Already mutably borrowed"); nothing ever waits.
#pragma once

#include <utility>

#include "python/args.h"
#include "python/objects.h"

namespace velmora::py {

// Read access to an object's value while the guard lives.
template <class Value>
class Shared {
public:
    Shared() = default;
    explicit Shared(Object<Value>* object) : object_(object) { ++object_->borrow.state; }
    Shared(Shared&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Shared& operator=(Shared&&) = delete;
    ~Shared() {
        if (object_) --object_->borrow.state;
    }
    explicit operator bool() const { return object_ != nullptr; }
    const Value& operator*() const { return object_->value; }
    const Value* operator->() const { return &object_->value; }

private:
    Object<Value>* object_ = nullptr;
};

// Write access to an object's value while the guard lives.
template <class Value>
class Exclusive {
public:
    Exclusive() = default;
    explicit Exclusive(Object<Value>* object) : object_(object) { object_->borrow.state = -1; }
    Exclusive(Exclusive&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Exclusive& operator=(Exclusive&&) = delete;
    ~Exclusive() {
        if (object_) object_->borrow.state = 0;
    }
    explicit operator bool() const { return object_ != nullptr; }
    Value& operator*() const { return object_->value; }
    Value* operator->() const { return &object_->value; }

private:
    Object<Value>* object_ = nullptr;
};

// `self` must be an instance of Value's class (method and property
// descriptors guarantee it).
template <class Value>
Shared<Value> borrow(PyObject* self) {
    Object<Value>* object = object_of<Value>(self);
    if (object->borrow.state < 0) {
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
        return {};
    }
    return Shared<Value>(object);
}

template <class Value>
Exclusive<Value> borrow_mut(PyObject* self) {
    Object<Value>* object = object_of<Value>(self);
    if (object->borrow.state != 0) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return {};
    }
    return Exclusive<Value>(object);
}

// Any object: an instance of Value's class borrowed shared, or the
// class-mismatch TypeError / borrow conflict.
template <class Value>
Shared<Value> borrow_instance(PyObject* value) {
    if (!check_instance<Value>(value)) return {};
    return borrow<Value>(value);
}

// Argument `i` as an instance of Value's class, borrowed shared; a failure
// carries the argument note.
template <class Value>
Shared<Value> arg_instance(const Args& args, std::size_t i) {
    Shared<Value> shared = borrow_instance<Value>(args[i]);
    if (!shared) add_argument_note(args.name(i));
    return shared;
}

}  // namespace velmora::py
