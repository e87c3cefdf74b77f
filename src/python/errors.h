// Python exceptions raised by the binding: the mapping of core errors, the
// argument note, the class-mismatch TypeError and the panic exception that
// stands for a broken internal invariant.
#pragma once

#include <exception>
#include <new>
#include <string_view>
#include <type_traits>

#include "python/py.h"
#include "xafs/errors.h"

namespace velmora::py {

// DataError and NormalizationError -> ValueError, every other case ->
// RuntimeError; the message is the error's display text. Returns nullptr.
PyObject* raise_error(const xafs::XAFSError& error);

// ValueError with a measurement reader's message (UTF-8; invalid bytes
// replaced). Returns nullptr.
PyObject* raise_value_error(std::string_view message);

// TypeError "'{type}' object is not an instance of '{expected}'", or
// "'None' is not an instance of '{expected}'" for None.
void raise_not_instance(PyObject* value, const char* expected);

// Adds the note "while processing '{name}'" to the pending exception.
void add_argument_note(const char* name);

// Creates the panic exception type (derived from BaseException); once per process.
bool init_panic_exception();

// Raises the panic exception with `what`. Returns nullptr.
PyObject* raise_panic(const char* what);

// Runs `body`, turning any C++ exception into a Python one so that none
// crosses into the interpreter: std::bad_alloc becomes MemoryError, anything
// else the panic exception. Returns body's result, or nullptr / -1 (by the
// result type) after a C++ exception.
template <class Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
    using Out = decltype(body());
    try {
        return body();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_panic(e.what());
    } catch (...) {
        raise_panic("unknown C++ exception");
    }
    if constexpr (std::is_pointer_v<Out>)
        return nullptr;
    else
        return Out(-1);
}

}  // namespace velmora::py
