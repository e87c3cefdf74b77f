/*
 * Decodes one stored Larix array, in its binary "b64ndarray" form or its legacy form with listed
 * numbers, into a MeasurementDataset. decode picks the form from "__class__". For the binary form
 * it parses the JSON text in "__value__" and reads the fields from that inner object. The shape
 * and dtype give an element count and a byte count, both checked for overflow and charged against
 * the session's decoded-byte budget before any payload is touched. Native float64 (and legacy
 * native complex128) payloads are written straight into the dataset's values, while every other
 * dtype goes through a byte buffer that fill_values turns into the float64 view. Every path stores
 * the stored bytes as Base64 in "larix.bytes_base64", next to the dtype, encoding and quantity
 * attributes.
 */
#include "measurement/larix/array.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "measurement/larix/base64.h"
#include "measurement/larix/dtype.h"
#include "measurement/larix/error.h"

namespace measurement::larix::array {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checked a × b; false on overflow.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
// The same check for a + b, used by charge() to build the running total.
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// A list as the reader gave it: an array of values, or an array of floats
// kept compact. Empty when the value is neither.
struct List {
    const json::Array* values = nullptr;
    const json::Floats* floats = nullptr;

    explicit operator bool() const { return values || floats; }
    // Reads values when it is set and floats otherwise, so size() must only be called on a List
    // that tests true.
    std::size_t size() const { return values ? values->size() : floats->size(); }
    // The `i`-th element when it is a list itself (only an array of values holds one).
    List at(std::size_t i) const;
    // The `i`-th element as a value (a float of a compact list is put in `scratch`).
    const json::Value& element(std::size_t i, json::Value& scratch) const {
        if (values) return (*values)[i];
        // The scratch value is overwritten on every call, so a reference returned for a compact
        // list lasts only until the next call with the same scratch; legacy_payload consumes each
        // element before asking for the next.
        scratch.data = (*floats)[i];
        return scratch;
    }
    // The elements as float64 into `out` (size() of them).
    ReadResult<void> floats_into(double* out, std::string_view path) const {
        if (floats) {
            std::copy(floats->begin(), floats->end(), out);
            return {};
        }
        // An array of values is converted by legacy_floats, and its failure is passed back as is.
        return legacy_floats(*values, out, path);
    }
};

// A null value (a missing key) yields an empty List, so callers' `!list` test covers both a
// missing and a non-list value.
List list_of(const json::Value* value) { return value ? List{value->array(), value->floats()} : List{}; }

// A compact float list holds no sublists, so at() on it is always empty.
List List::at(std::size_t i) const { return values ? list_of(&(*values)[i]) : List{}; }

ReadResult<std::vector<std::size_t>> read_shape(const json::Value* shape, std::string_view path) {
    const List list = list_of(shape);
    // A missing or non-list shape fails with the same message as one with too many dimensions.
    if (!list || list.size() > kMaxDimensions) return failure(path, "array shape must have at most 32 dimensions");
    // A compact float list is rejected whole, even when every float in it is integral.
    if (list.floats) return failure(path, "array dimensions must be nonnegative integers");
    std::vector<std::size_t> dimensions;
    dimensions.reserve(list.size());
    for (const auto& element : *list.values) {
        // Only uint64 values and nonnegative int64 values are accepted; a negative integer or any
        // other kind of value fails.
        if (const auto* u = std::get_if<std::uint64_t>(&element.data)) {
            dimensions.push_back(static_cast<std::size_t>(*u));
        } else if (const auto* i = std::get_if<std::int64_t>(&element.data); i && *i >= 0) {
            dimensions.push_back(static_cast<std::size_t>(*i));
        } else {
            return failure(path, "array dimensions must be nonnegative integers");
        }
    }
    return dimensions;
}

struct Sizes {
    std::uint64_t count = 0;  // elements
    std::uint64_t bytes = 0;  // stored bytes
};

ReadResult<Sizes> sizes(const std::vector<std::size_t>& shape, const Dtype& dtype, std::string_view path) {
    Sizes out;
    // An empty shape is a scalar: the loops below leave count at 1.
    out.count = 1;
    bool empty = false;
    for (const auto d : shape) empty = empty || d == 0;
    // Any zero dimension gives a count of 0 before multiplying, so a shape like [0, 2^40, 2^40] is
    // empty rather than an overflow.
    if (empty) {
        out.count = 0;
    } else {
        for (const auto d : shape) {
            // For example, shape [3, 4] gives count 12, and a dtype size of 8 then gives 96 bytes.
            if (!multiply(out.count, d, out.count)) return failure(path, "array shape product overflows");
        }
    }
    if (!multiply(out.count, dtype.size, out.bytes)) return failure(path, "array byte count overflows");
    std::uint64_t view = 0;
    // The view product is computed only to prove it fits; charge() recomputes it unchecked and
    // relies on this.
    if (!multiply(out.count, dtype.view_size(), view)) return failure(path, "array view size overflows");
    return out;
}

// Charges the bytes and the float64 view against the session budget.
ReadResult<void> charge(const Sizes& sizes, const Dtype& dtype, std::string_view path, SessionCounters& counters) {
    const std::uint64_t view = sizes.count * dtype.view_size();  // checked in sizes()
    std::uint64_t total = 0;
    // The new total is decoded_bytes + bytes + view. The counter is updated only on success, so a
    // rejected array charges nothing. With a dtype size of 4 and a view size of 8, 1000 elements
    // add 4000 + 8000 = 12000.
    if (!add(counters.decoded_bytes, sizes.bytes, total) || !add(total, view, total) || total > kDecodedArrayBudget) {
        return failure(path, "decoded arrays exceed the 256 MiB budget");
    }
    counters.decoded_bytes = total;
    return {};
}

ReadResult<void> binary_payload(const json::Value& inner, const Sizes& sizes, std::string_view path, Bytes& bytes) {
    const auto* value = inner.find("value");
    const auto* text = value ? value->string() : nullptr;
    if (!text) return failure(path, "array base64 payload must be text");
    // The text must have the padded Base64 length for the byte count: 10 bytes need (10 + 2) / 3 *
    // 4 = 16 characters. This is checked before any decoding.
    if (text->size() != (sizes.bytes + 2) / 3 * 4) {
        return failure(path, "array shape/dtype disagree with base64 payload length");
    }
    if (auto decoded = base64::decode(*text, bytes); !decoded) {
        return failure(path, "invalid array base64: " + decoded.error());
    }
    // A text of the right length can still decode to fewer bytes, depending on its padding, so the
    // decoded size is checked again.
    if (bytes.size() != sizes.bytes) return failure(path, "array shape/dtype disagree with decoded byte length");
    return {};
}

// The real and imaginary lists of a complex legacy array, each checked
// against the shape's count.
struct ComplexLists {
    // Both lists point into the parsed value that was passed in, which must outlive them.
    List real;
    List imaginary;
};

ReadResult<ComplexLists> complex_lists(const List& list, const Sizes& sizes, std::string_view path) {
    // Exactly two sublists are required, and each must hold `count` elements, so N complex
    // elements are listed as 2N numbers.
    if (list.size() != 2) return failure(path, "complex legacy array requires real and imaginary lists");
    const List real = list.at(0);
    if (!real) return failure(path, "invalid legacy real array");
    const List imaginary = list.at(1);
    if (!imaginary) return failure(path, "invalid legacy imaginary array");
    if (real.size() != sizes.count || imaginary.size() != sizes.count) {
        return failure(path, "legacy array shape disagrees with payload length");
    }
    return ComplexLists{real, imaginary};
}

ReadResult<void> legacy_payload(const json::Value& object, const Dtype& dtype, const Sizes& sizes,
                                std::string_view path, Bytes& bytes) {
    const List list = list_of(object.find("value"));
    if (!list) return failure(path, "legacy array requires numeric lists");
    // Reserves the byte count that sizes() computed and charge() accepted.
    bytes.reserve(static_cast<std::size_t>(sizes.bytes));
    const auto append = [&](const json::Value& element) { return dtype.append_legacy(element, bytes, path); };
    if (dtype.is_complex()) {
        auto lists = complex_lists(list, sizes, path);
        if (!lists) return base::unexpected(std::move(lists).error());
        const auto& [real, imaginary] = *lists;
        json::Value scratch;
        // The real and imaginary parts are appended alternately, so the bytes interleave each
        // element's two halves.
        for (std::size_t i = 0; i < real.size(); ++i) {
            if (auto r = append(real.element(i, scratch)); !r) return base::unexpected(std::move(r).error());
            if (auto r = append(imaginary.element(i, scratch)); !r) return base::unexpected(std::move(r).error());
        }
    } else {
        // For a non-complex dtype the one list must hold exactly `count` elements.
        if (list.size() != sizes.count) return failure(path, "legacy array shape disagrees with payload length");
        json::Value scratch;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto r = append(list.element(i, scratch)); !r) return base::unexpected(std::move(r).error());
        }
    }
    // The total must equal count × dtype.size as computed in sizes(), whatever append_legacy wrote
    // per element.
    if (bytes.size() != sizes.bytes) return failure(path, "array shape/dtype disagree with decoded byte length");
    return {};
}

// Little-endian float64 on a little-endian machine, binary form: the
// payload is decoded into the values' memory, and, being canonical, it is
// already the Base64 text of those bytes.
ReadResult<void> binary_float64(const json::Value& inner, const Sizes& sizes, std::string_view path,
                                MeasurementDataset& dataset) {
    const auto* value = inner.find("value");
    const auto* text = value ? value->string() : nullptr;
    if (!text) return failure(path, "array base64 payload must be text");
    if (text->size() != (sizes.bytes + 2) / 3 * 4) {
        return failure(path, "array shape/dtype disagree with base64 payload length");
    }
    const auto decoded = base64::decoded_size(*text);
    if (!decoded) return failure(path, "invalid array base64: " + decoded.error());
    if (*decoded != sizes.bytes) return failure(path, "array shape/dtype disagree with decoded byte length");
    // The values are sized before decoding: decode_checked writes into their bytes and is only
    // reached after decoded_size accepted the text and matched the byte count.
    dataset.values.resize(static_cast<std::size_t>(sizes.count));
    const auto bytes = std::as_writable_bytes(std::span(dataset.values));
    base64::decode_checked(*text, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    // The validated payload text itself is kept, with no second encoding.
    dataset.attributes["larix.bytes_base64"] = *text;
    return {};
}

// The same for the legacy form: the listed values are the float64 view,
// and its bytes are the stored bytes.
ReadResult<void> legacy_float64(const json::Value& object, const Sizes& sizes, std::string_view path,
                                MeasurementDataset& dataset) {
    const List list = list_of(object.find("value"));
    if (!list) return failure(path, "legacy array requires numeric lists");
    if (list.size() != sizes.count) return failure(path, "legacy array shape disagrees with payload length");
    // Here the bytes are encoded anew from the doubles that were read, since the legacy form
    // carries no Base64 text.
    dataset.values.resize(list.size());
    if (auto read = list.floats_into(dataset.values.data(), path); !read) return read;
    const auto bytes = std::as_bytes(std::span(dataset.values));
    dataset.attributes["larix.bytes_base64"] =
        base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return {};
}

// The same for little-endian complex128: the real and imaginary lists are
// the two views, and the stored bytes interleave them.
ReadResult<void> legacy_complex128(const json::Value& object, const Sizes& sizes, std::string_view path,
                                   MeasurementDataset& dataset) {
    const List list = list_of(object.find("value"));
    if (!list) return failure(path, "legacy array requires numeric lists");
    auto lists = complex_lists(list, sizes, path);
    if (!lists) return base::unexpected(std::move(lists).error());
    const auto& [real, imaginary] = *lists;
    // The real parts go in values and the imaginary parts in the optional vector. The interleaved
    // buffer rebuilds the stored order: values [1, 2] with imaginary [3, 4] give 1, 3, 2, 4.
    dataset.values.resize(real.size());
    auto& parts = dataset.imaginary.emplace(imaginary.size());
    if (auto read = real.floats_into(dataset.values.data(), path); !read) return read;
    if (auto read = imaginary.floats_into(parts.data(), path); !read) return read;
    std::vector<double> interleaved(2 * parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        interleaved[2 * i] = dataset.values[i];
        interleaved[2 * i + 1] = parts[i];
    }
    const auto bytes = std::as_bytes(std::span(interleaved));
    dataset.attributes["larix.bytes_base64"] =
        base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return {};
}

// The float64 view of the stored bytes.
bool fill_values(const Bytes& bytes, const Dtype& dtype, std::size_t count, MeasurementDataset& dataset) {
    bool rounded = false;
    dataset.values.resize(count);
    if (dtype.is_complex()) {
        // Each complex element is two floats of half the element size, read with kind 'f': a size
        // of 8 gives two 4-byte halves.
        const std::size_t half = dtype.size / 2;
        auto& imaginary = dataset.imaginary.emplace(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* item = bytes.data() + i * dtype.size;
            dataset.values[i] = Dtype::number(dtype.order, 'f', item, half).value;
            imaginary[i] = Dtype::number(dtype.order, 'f', item + half, half).value;
        }
        // The complex path never reports rounding.
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto number = Dtype::number(dtype.order, dtype.kind, bytes.data() + i * dtype.size, dtype.size);
        dataset.values[i] = number.value;
        // Set when any element's conversion to double was inexact.
        rounded = rounded || number.inexact;
    }
    return rounded;
}

// "a/b/c" gives "c"; a path without a slash is returned whole.
std::string_view last_segment(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

ReadResult<Decoded> decode(const json::Value& object, std::string_view path, SessionCounters& counters) {
    const auto* type = object.find("__class__");
    // Only a "__class__" that is the text "b64ndarray" selects the binary form; anything else,
    // including a missing key, is read as legacy.
    const bool binary = type && type->string() && *type->string() == "b64ndarray";

    json::Value inner_storage;
    const json::Value* fields = &object;
    if (binary) {
        const auto* value = object.find("__value__");
        const auto* text = value ? value->string() : nullptr;
        if (!text) return failure(path, "array __value__ must contain JSON text");
        // The inner text is parsed with the same session counters as the outer document.
        auto inner = json::parse(*text, path, counters);
        if (!inner) return base::unexpected(std::move(inner).error());
        // inner_storage holds the parsed inner object for the rest of decode, because `fields` and
        // every List built from it point into it.
        inner_storage = std::move(*inner);
        const auto* inner_type = inner_storage.find("_type_");
        if (!inner_type || !inner_type->string() || *inner_type->string() != "b64ndarray") {
            return failure(path, "invalid inner array type");
        }
        fields = &inner_storage;
    }

    // The binary inner object uses "shape" and "dtype", the legacy object "__shape__" and
    // "__dtype__"; read_dtype is also told which form it reads.
    auto shape = read_shape(fields->find(binary ? "shape" : "__shape__"), path);
    if (!shape) return base::unexpected(std::move(shape).error());

    const auto* dtype_value = fields->find(binary ? "dtype" : "__dtype__");
    const auto* dtype_text = dtype_value ? dtype_value->string() : nullptr;
    if (!dtype_text) return failure(path, "array dtype must be text");
    auto dtype = read_dtype(*dtype_text, binary, path);
    if (!dtype) return base::unexpected(std::move(dtype).error());

    auto counts = sizes(*shape, *dtype, path);
    if (!counts) return base::unexpected(std::move(counts).error());
    // The budget is charged before any payload is allocated or decoded, so an oversized array
    // fails early.
    if (auto charged = charge(*counts, *dtype, path, counters); !charged) return base::unexpected(std::move(charged).error());

    Decoded out;
    // Only the legacy form of native complex128 takes the direct path; a binary complex128 goes
    // through the byte buffer below.
    if (dtype->is_native_complex128() && !binary) {
        auto filled = legacy_complex128(*fields, *counts, path, out.dataset);
        if (!filled) return base::unexpected(std::move(filled).error());
    } else if (dtype->is_native_float64()) {
        // The stored bytes are the float64 view itself: the values are read
        // or decoded straight into place and no separate byte buffer is made.
        auto filled = binary ? binary_float64(*fields, *counts, path, out.dataset)
                             : legacy_float64(*fields, *counts, path, out.dataset);
        if (!filled) return base::unexpected(std::move(filled).error());
    } else {
        Bytes bytes;
        auto payload = binary ? binary_payload(*fields, *counts, path, bytes)
                              : legacy_payload(*fields, *dtype, *counts, path, bytes);
        if (!payload) return base::unexpected(std::move(payload).error());
        out.rounded = fill_values(bytes, *dtype, static_cast<std::size_t>(counts->count), out.dataset);
        // The stored bytes, whether decoded or appended from lists, are encoded anew as Base64.
        out.dataset.attributes["larix.bytes_base64"] = base64::encode(bytes);
    }
    out.dataset.path = std::string(path);
    out.dataset.shape = std::move(*shape);
    auto& attributes = out.dataset.attributes;
    // These attributes join the "larix.bytes_base64" entry that the payload path already put in
    // the same map.
    attributes["larix.dtype"] = dtype->code;
    attributes["larix.encoding"] = binary ? "b64ndarray" : "Array";
    attributes["quantity"] = "Stored Larix array " + std::string(last_segment(path));
    return out;
}

}  // namespace measurement::larix::array
