// The settings classes: one generic keyword-only constructor and one generic
// read/write property per field of a settings record, driven by a table of
// fields. Values are converted, never range-checked; option strings are
// parsed by exact name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "python/borrow.h"
#include "python/convert.h"
#include "python/methods.h"
#include "python/objects.h"
#include "xafs/background.h"
#include "xafs/fft_grid.h"
#include "xafs/window.h"

namespace velmora::py {

// --- option strings ------------------------------------------------------------

// The exact names of an enumeration offered as a string option.
template <class E>
struct Option;

template <>
struct Option<xafs::FTWindow> {
    static const char* name(xafs::FTWindow v) { return xafs::name(v); }
    static std::optional<xafs::FTWindow> parse(std::string_view t) { return xafs::parse_ft_window(t); }
    static std::string unknown(std::string_view t) { return "unknown FTWindow: " + std::string(t); }
    // What None stores where the window cannot be unset (AUTOBK.window).
    static constexpr std::optional<xafs::FTWindow> none = xafs::FTWindow::Hanning;
};

template <>
struct Option<xafs::FFTGrid> {
    static const char* name(xafs::FFTGrid v) { return xafs::name(v); }
    static std::optional<xafs::FFTGrid> parse(std::string_view t) { return xafs::parse_fft_grid(t); }
    static std::string unknown(std::string_view) { return "FFT grid must be Input or Larch"; }
    static constexpr std::optional<xafs::FFTGrid> none = std::nullopt;  // None is refused
};

template <>
struct Option<xafs::AUTOBKSolver> {
    static const char* name(xafs::AUTOBKSolver v) { return xafs::name(v); }
    static std::optional<xafs::AUTOBKSolver> parse(std::string_view t) {
        return xafs::parse_autobk_solver(t);
    }
    static std::string unknown(std::string_view t) { return "unknown AUTOBKSolver: " + std::string(t); }
};

template <>
struct Option<xafs::AUTOBKClampScalePolicy> {
    static const char* name(xafs::AUTOBKClampScalePolicy v) { return xafs::name(v); }
    static std::optional<xafs::AUTOBKClampScalePolicy> parse(std::string_view t) {
        return xafs::parse_clamp_scale_policy(t);
    }
    static std::string unknown(std::string_view t) {
        return "unknown AUTOBKClampScalePolicy: " + std::string(t);
    }
};

// An option's text between conversion and parsing; nothing for None.
using OptionText = std::optional<std::string>;

// --- member codecs -------------------------------------------------------------

namespace detail {

template <class T>
struct Unwrap {
    using type = T;
    static constexpr bool optional = false;
};
template <class T>
struct Unwrap<std::optional<T>> {
    using type = T;
    static constexpr bool optional = true;
};

template <class M>
PyObject* get_member(const M& member) {
    using V = typename Unwrap<M>::type;
    if constexpr (Unwrap<M>::optional) {
        if (!member) return none();
        return get_member<V>(*member);
    } else if constexpr (std::is_enum_v<V>) {
        return to_python(Option<V>::name(member));
    } else {
        return to_python(member);
    }
}

// Type conversion; options keep their text for `resolve_member`.
template <class M>
bool convert_member(PyObject* value, M& member, OptionText& text) {
    using V = typename Unwrap<M>::type;
    if constexpr (std::is_enum_v<V>) {
        if (value == Py_None) {
            if constexpr (!Unwrap<M>::optional) {
                if (!Option<V>::none) {
                    raise_not_instance(value, "str");
                    return false;
                }
            }
            text.reset();
            return true;
        }
        std::string name;
        if (!convert(value, name)) return false;
        text = std::move(name);
        return true;
    } else {
        static_assert(Unwrap<M>::optional, "plain settings accept None");
        if (value == Py_None) {
            member.reset();
            return true;
        }
        V converted{};
        if (!convert(value, converted)) return false;
        member = converted;
        return true;
    }
}

// Option parsing by exact name; ValueError for an unknown one.
template <class M>
bool resolve_member(const OptionText& text, M& member) {
    using V = typename Unwrap<M>::type;
    if (!text) {
        if constexpr (Unwrap<M>::optional)
            member.reset();
        else
            member = *Option<V>::none;
        return true;
    }
    const std::optional<V> parsed = Option<V>::parse(*text);
    if (!parsed) {
        PyErr_SetString(PyExc_ValueError, Option<V>::unknown(*text).c_str());
        return false;
    }
    member = *parsed;
    return true;
}

template <class C, class M>
C class_of_member(M C::*);

}  // namespace detail

// One setting of record R: its keyword/property name and docstring and the
// type-erased access to its member.
template <class R>
struct Field {
    const char* name;
    const char* doc;
    PyObject* (*get)(const R&);
    bool (*convert)(PyObject* value, R& into, OptionText& text);
    bool (*resolve)(const OptionText& text, R& into);  // options only, else nullptr
    void (*copy)(const R& from, R& to);
};

template <auto Member>
constexpr auto field(const char* name, const char* doc) {
    using R = decltype(detail::class_of_member(Member));
    using M = std::remove_cvref_t<decltype(std::declval<R&>().*Member)>;
    Field<R> f{name,
               doc,
               [](const R& r) { return detail::get_member(r.*Member); },
               [](PyObject* v, R& r, OptionText& t) { return detail::convert_member(v, r.*Member, t); },
               nullptr,
               [](const R& from, R& to) { to.*Member = from.*Member; }};
    if constexpr (std::is_enum_v<typename detail::Unwrap<M>::type>)
        f.resolve = [](const OptionText& t, R& r) { return detail::resolve_member(t, r.*Member); };
    return f;
}

// --- the generic settings class ----------------------------------------------------

// Specialised per record: `doc` (the class docstring, starting with the
// constructor's text signature) and `fields` (in the signature's order).
template <class R>
struct Settings;

namespace detail {

template <class R>
constexpr bool fields_match_signature() {
    constexpr const Signature& sig = constructor_signature<PyClass<R>::name, Settings<R>::doc>;
    constexpr std::size_t n = std::size(Settings<R>::fields);
    if (sig.count != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (sig.params[i].kind != ParamKind::KeywordOnly || sig.params[i].required) return false;
        if (sig.params[i].name.view() != std::string_view(Settings<R>::fields[i].name)) return false;
    }
    return true;
}

template <class R>
PyObject* property_get(PyObject* self, void* closure) {
    return guarded([&]() -> PyObject* {
        const auto* f = static_cast<const Field<R>*>(closure);
        Shared<R> record = borrow<R>(self);
        if (!record) return nullptr;
        return f->get(*record);
    });
}

// Converts first, then borrows exclusively, then parses an option; a refused
// value leaves the old one.
template <class R>
int property_set(PyObject* self, PyObject* value, void* closure) {
    return guarded([&]() -> int {
        if (!value) {
            PyErr_SetString(PyExc_AttributeError, "property has no deleter");
            return -1;
        }
        const auto* f = static_cast<const Field<R>*>(closure);
        R scratch{};
        OptionText text;
        if (!f->convert(value, scratch, text)) {
            add_argument_note("value");
            return -1;
        }
        Exclusive<R> record = borrow_mut<R>(self);
        if (!record) return -1;
        if (f->resolve && !f->resolve(text, scratch)) return -1;
        f->copy(scratch, *record);
        return 0;
    });
}

// Missing keywords keep the record's defaults. Every given keyword is
// converted first, in table order; then the options are parsed in table
// order, and the first unknown name fails.
template <class R>
PyObject* construct(PyObject*, const Args& args) {
    constexpr auto& fields = Settings<R>::fields;
    constexpr std::size_t n = std::size(fields);
    R record{};
    OptionText texts[n];
    for (std::size_t i = 0; i < n; ++i) {
        if (args.given(i) && !fields[i].convert(args[i], record, texts[i])) {
            add_argument_note(args.name(i));
            return nullptr;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (args.given(i) && fields[i].resolve && !fields[i].resolve(texts[i], record)) return nullptr;
    return wrap(std::move(record));
}

}  // namespace detail

// Creates the settings class of record R (once per process).
template <class R>
bool create_settings_class() {
    static_assert(detail::fields_match_signature<R>(),
                  "the fields must be the constructor's keywords, in order, all optional");
    constexpr auto& fields = Settings<R>::fields;
    static PyGetSetDef getset[std::size(fields) + 1] = {};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        getset[i] = {fields[i].name, &detail::property_get<R>, &detail::property_set<R>,
                     fields[i].doc, const_cast<Field<R>*>(&fields[i])};
    return create_class<R>({
        {Py_tp_new, reinterpret_cast<void*>(
                        &constructor<PyClass<R>::name, Settings<R>::doc, &detail::construct<R>>)},
        {Py_tp_doc, const_cast<char*>(Settings<R>::doc.c_str())},
        {Py_tp_getset, getset},
    });
}

}  // namespace velmora::py
