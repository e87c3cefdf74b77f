/*
 * Moves arrays between NumPy and the core. On input, energy and mu go through numpy.asarray as
 * float64, are read element by element at the buffer's own stride, and are handed to
 * XASSpectrum::from_arrays. On output, a core vector or a plain vector of doubles is moved into an
 * ArrayHolder object that exports its storage as a writable buffer. numpy.ndarray is then built
 * over that buffer, so the holder lives as long as the array. to_numpy wraps the holder in the
 * class that init_array_holder creates.
 */
#include "python/arrays.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "python/errors.h"
#include "python/objects.h"

namespace velmora::py {

// --- input -------------------------------------------------------------------

namespace {

// A buffer view released on destruction.
class BufferView {
public:
    BufferView() = default;
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    // Releases only after a successful acquire; a failed PyObject_GetBuffer leaves nothing to
    // release.
    ~BufferView() {
        if (acquired_) PyBuffer_Release(&view_);
    }
    bool acquire(PyObject* object, int flags) {
        acquired_ = PyObject_GetBuffer(object, &view_, flags) == 0;
        return acquired_;
    }
    const Py_buffer& operator*() const { return view_; }
    const Py_buffer* operator->() const { return &view_; }

private:
    Py_buffer view_{};
    bool acquired_ = false;
};

bool is_native_float64(const Py_buffer& view) {
    if (view.itemsize != 8 || !view.format) return false;
    std::string_view format(view.format);
    // Accepts a bare "d", or "d" after the native prefixes '@' or '=', or after '<' on a
    // little-endian machine; ">d" or "f" fail.
    if (!format.empty() && (format.front() == '@' || format.front() == '=' ||
                            (format.front() == '<' && std::endian::native == std::endian::little)))
        format.remove_prefix(1);
    return format == "d";
}

// The values of a one-dimensional float64 array of any strides, copied;
// ValueError "{name} must be one-dimensional" otherwise.
std::optional<std::vector<double>> copy_float64(PyObject* array, const char* name) {
    BufferView view;
    // PyBUF_RECORDS_RO asks for strides and format, read-only, so strided views such as a[::2] are
    // accepted as well as contiguous ones.
    if (!view.acquire(array, PyBUF_RECORDS_RO)) return std::nullopt;
    if (view->ndim != 1 || !is_native_float64(*view)) {
        PyErr_Format(PyExc_ValueError, "%s must be one-dimensional", name);
        return std::nullopt;
    }
    const auto n = static_cast<std::size_t>(view->shape[0]);
    // For a[::2] of a float64 array the stride is 16, so item i is read at base + 16 * i; the
    // stride may also be negative.
    const Py_ssize_t stride = view->strides ? view->strides[0] : view->itemsize;
    std::vector<double> values(n);
    const char* base = static_cast<const char*>(view->buf);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(&values[i], base + static_cast<Py_ssize_t>(i) * stride, sizeof(double));
    return values;
}

}  // namespace

std::optional<xafs::XASSpectrum> spectrum_from_arrays(PyObject* energy, PyObject* mu) {
    Ref numpy(PyImport_ImportModule("numpy"));
    if (!numpy) return std::nullopt;
    Ref asarray(PyObject_GetAttrString(numpy.get(), "asarray"));
    if (!asarray) return std::nullopt;
    // Lists, ints and other dtypes become float64 here; a NumPy error stays set and is returned as
    // is.
    Ref e(PyObject_CallFunction(asarray.get(), "Os", energy, "float64"));
    if (!e) return std::nullopt;
    Ref m(PyObject_CallFunction(asarray.get(), "Os", mu, "float64"));
    if (!m) return std::nullopt;

    std::optional<std::vector<double>> e_values = copy_float64(e.get(), "energy");
    if (!e_values) return std::nullopt;
    std::optional<std::vector<double>> m_values = copy_float64(m.get(), "mu");
    if (!m_values) return std::nullopt;

    // from_arrays does the checks on lengths and values; its error becomes ValueError or
    // RuntimeError through raise_error.
    auto spectrum = xafs::XASSpectrum::from_arrays(*e_values, *m_values);
    if (!spectrum) {
        raise_error(spectrum.error());
        return std::nullopt;
    }
    return std::move(spectrum).value();
}

// --- output ------------------------------------------------------------------

namespace {

// The private owner of a result array's values, a core vector or a plain
// list of doubles. It exports them through the buffer protocol, writable;
// NumPy keeps it as the array's base.
struct ArrayHolder {
    std::variant<xafs::Vector, std::vector<double>> values;
    // [0]: as float64 items; [1]: as bytes (requests without a format).
    Py_ssize_t shape[2] = {0, 0};
    Py_ssize_t strides[2] = {sizeof(double), 1};
};

// Storage for the address of an empty buffer: never written, never read.
double empty_storage = 0.0;

// A request with PyBUF_FORMAT sees n items of 8 bytes with format "d"; any other request sees n*8
// single bytes. len is the byte count either way. The shape and strides pointers point into the
// holder, which view->obj keeps alive.
int holder_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    ArrayHolder& holder = object_of<ArrayHolder>(self)->value;
    const bool typed = (flags & PyBUF_FORMAT) == PyBUF_FORMAT;
    // The new reference is dropped by PyBuffer_Release, so the holder outlives every view of it.
    view->obj = Py_NewRef(self);
    double* data = std::visit([](auto& v) { return v.data(); }, holder.values);
    // An empty vector may report a null data(); a zero-length buffer still gets a valid address.
    view->buf = holder.shape[0] > 0 ? data : &empty_storage;
    view->len = holder.shape[1];
    view->readonly = 0;
    view->itemsize = typed ? static_cast<Py_ssize_t>(sizeof(double)) : 1;
    view->format = typed ? const_cast<char*>("d") : nullptr;
    view->ndim = 1;
    // Shape and strides are filled in only when the request asks for them.
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? &holder.shape[typed ? 0 : 1] : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &holder.strides[typed ? 0 : 1]
                                                             : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    return 0;
}

}  // namespace

VELMORA_PY_CLASS(ArrayHolder, "_ResultBuffer", "velmora._ResultBuffer");

bool init_array_holder() {
    // Python code cannot create a holder; only wrap does, from C++.
    return create_class<ArrayHolder>(
        {
            {Py_tp_doc, const_cast<char*>("Private owner of the values of a result array.")},
            {Py_bf_getbuffer, reinterpret_cast<void*>(&holder_getbuffer)},
        },
        Py_TPFLAGS_DISALLOW_INSTANTIATION);
}

namespace {

PyObject* array_owning(ArrayHolder holder, Py_ssize_t n) {
    // Both shape entries are set before wrapping, since holder_getbuffer reads them for every
    // view.
    holder.shape[0] = n;
    holder.shape[1] = n * static_cast<Py_ssize_t>(sizeof(double));
    Ref owner(wrap(std::move(holder)));
    if (!owner) return nullptr;

    Ref numpy(PyImport_ImportModule("numpy"));
    if (!numpy) return nullptr;
    Ref ndarray(PyObject_GetAttrString(numpy.get(), "ndarray"));
    if (!ndarray) return nullptr;
    // ndarray(shape, dtype, buffer) keeps the buffer's exporter as its base.
    return PyObject_CallFunction(ndarray.get(), "(n)sO", n, "float64", owner.get());
}

}  // namespace

PyObject* to_numpy(xafs::OptVector values) {
    // An absent vector becomes None rather than an empty array.
    if (!values) return none();
    const Py_ssize_t n = values->size();
    // n is read before the move, which leaves *values empty.
    return array_owning(ArrayHolder{std::move(*values)}, n);
}

PyObject* to_numpy(std::vector<double> values) {
    const auto n = static_cast<Py_ssize_t>(values.size());
    return array_owning(ArrayHolder{std::move(values)}, n);
}

}  // namespace velmora::py
