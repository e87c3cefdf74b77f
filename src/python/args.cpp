/*
 * Binds a Python call's arguments to a Signature by filling Args slots in parameter order, and
 * raises TypeError with the interpreter's wording. Two entry points feed one Binder. In the
 * vectorcall form, keyword values follow the positional ones in args and their names are in
 * kwnames. The other form takes a tuple and a dict. Positional arguments are placed first, then
 * keywords, then finish checks positional-only misuse and missing parameters. The first failure
 * stops binding and leaves the Python error set.
 */
#include "python/args.h"

#include <string>
#include <string_view>

namespace velmora::py {

namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
std::string quoted_list(const std::string_view* names, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            // Commas appear only for three or more names, so count 3 gives "'a', 'b', and 'c'" and
            // count 2 gives "'a' and 'b'".
            if (count > 2) text += ',';
            text += i + 1 == count ? " and " : " ";
        }
        text += '\'';
        text += names[i];
        text += '\'';
    }
    return text;
}

// Sets the Python error indicator. Callers then return false so the error reaches the interpreter.
void type_error(const std::string& message) { PyErr_SetString(PyExc_TypeError, message.c_str()); }

}  // namespace

// Matches in the interpreter's order: too many positional arguments first,
// then each keyword (unknown, duplicate), then positional-only parameters
// given by keyword, then missing required parameters.
class Binder {
public:
    explicit Binder(Args& out) : out_(out), sig_(*out.signature_) {}

    bool positional(PyObject* const* args, std::size_t count) {
        const std::size_t max = sig_.positional_count();
        // When there are too many arguments, it fails before any slot is filled.
        if (count > max) return too_many_positional(count);
        // Argument i fills slot i.
        for (std::size_t i = 0; i < count; ++i) out_.values_[i] = args[i];
        return true;
    }

    bool keyword(PyObject* name, PyObject* value) {
        Py_ssize_t length = 0;
        // A null result means the conversion raised, and that error is left set.
        const char* utf8 = PyUnicode_AsUTF8AndSize(name, &length);
        if (!utf8) return false;
        const std::string_view key(utf8, static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < sig_.count; ++i) {
            const Param& p = sig_.params[i];
            if (p.name.view() != key) continue;
            if (p.kind == ParamKind::PositionalOnly) {
                // Keyword use of a positional-only parameter is collected rather than failed at
                // once, so finish can name all such parameters together.
                if (positional_only_count_ < kMaxParams)
                    positional_only_names_[positional_only_count_++] = p.name.view();
                return true;
            }
            // A filled slot means the value already came by position or from an earlier keyword.
            if (out_.values_[i]) {
                type_error(std::string(sig_.function.view()) + " got multiple values for argument '" +
                           std::string(key) + "'");
                return false;
            }
            out_.values_[i] = value;
            return true;
        }
        // No parameter has this name.
        type_error(std::string(sig_.function.view()) + " got an unexpected keyword argument '" +
                   std::string(key) + "'");
        return false;
    }

    bool finish() {
        if (positional_only_count_ > 0) {
            type_error(std::string(sig_.function.view()) +
                       " got some positional-only arguments passed as keyword arguments: " +
                       quoted_list(positional_only_names_, positional_only_count_));
            return false;
        }
        // Missing positional parameters are reported before missing keyword-only ones.
        return no_missing(false) && no_missing(true);
    }

private:
    bool too_many_positional(std::size_t given) {
        const std::size_t max = sig_.positional_count();
        std::size_t required = 0;
        // Only positional parameters count as required here. With 1 of 3 required and 4 given, the
        // message reads "takes from 1 to 3 positional arguments but 4 were given".
        for (std::size_t i = 0; i < max; ++i)
            if (sig_.params[i].required) ++required;
        const char* verb = given == 1 ? "was" : "were";
        std::string text = std::string(sig_.function.view()) + " takes ";
        if (required != max) text += "from " + std::to_string(required) + " to ";
        text += std::to_string(max) + " positional arguments but " + std::to_string(given) + " " +
                verb + " given";
        type_error(text);
        return false;
    }

    bool no_missing(bool keyword_only) {
        std::string_view missing[kMaxParams];
        std::size_t count = 0;
        for (std::size_t i = 0; i < sig_.count; ++i) {
            const Param& p = sig_.params[i];
            // Keyword-only parameters are checked in the second pass and all the others in the
            // first.
            if ((p.kind == ParamKind::KeywordOnly) == keyword_only && p.required && !out_.values_[i])
                missing[count++] = p.name.view();
        }
        if (count == 0) return true;
        type_error(std::string(sig_.function.view()) + " missing " + std::to_string(count) +
                   " required " + (keyword_only ? "keyword" : "positional") + " " +
                   (count == 1 ? "argument" : "arguments") + ": " + quoted_list(missing, count));
        return false;
    }

    Args& out_;
    const Signature& sig_;
    std::string_view positional_only_names_[kMaxParams];
    std::size_t positional_only_count_ = 0;
};

bool bind(Args& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Binder binder(out);
    if (!binder.positional(args, static_cast<std::size_t>(nargs))) return false;
    // Keyword value i is args[nargs + i], because the values follow the positional arguments.
    const Py_ssize_t keywords = kwnames ? PyTuple_Size(kwnames) : 0;
    for (Py_ssize_t i = 0; i < keywords; ++i)
        if (!binder.keyword(PyTuple_GetItem(kwnames, i), args[nargs + i])) return false;
    return binder.finish();
}

bool bind(Args& out, PyObject* args, PyObject* kwargs) {
    Binder binder(out);
    const Py_ssize_t count = PyTuple_Size(args);
    // A negative size means the call failed and an error is already set.
    if (count < 0) return false;
    PyObject* items[kMaxParams]{};
    const std::size_t given = static_cast<std::size_t>(count);
    // The copy stops at kMaxParams so the fixed array is never overrun. given still carries the
    // true count for the check below.
    for (std::size_t i = 0; i < given && i < kMaxParams; ++i)
        items[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
    // More arguments than positional parameters fail before any is read.
    if (!binder.positional(items, given)) return false;
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        // PyDict_Next yields borrowed references. Binding stops at the first keyword that fails.
        while (PyDict_Next(kwargs, &pos, &key, &value))
            if (!binder.keyword(key, value)) return false;
    }
    return binder.finish();
}

}  // namespace velmora::py
