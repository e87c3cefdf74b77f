/*
 * Renders an AttributeValue as its text form and measures that text's length. Both jobs run
 * through render, which writes into a Sink that either appends to a string or only counts
 * characters. attribute_text_size renders with no output to get the exact length. attribute_text
 * then reserves that length and renders a second time into the string. Each element is formatted
 * into the sink's reused scratch text and then flushed.
 */
#include <charconv>
#include <cmath>
#include <string_view>

#include "measurement/hdf5/walk/attribute_value.h"
#include "measurement/json/write.h"

namespace measurement::hdf5 {

namespace {

// kind_name indexes this table by the enum's underlying value, so the entries must follow
// AttributeKind's declared order one for one.
constexpr const char* kKindNames[] = {
    "F32", "F32Array", "F64", "F64Array",
    "I8", "I8Array", "I16", "I16Array", "I32", "I32Array", "I64", "I64Array",
    "U8", "U8Array", "U16", "U16Array", "U32", "U32Array", "U64", "U64Array",
    "String", "StringSized", "StringArray", "StringArraySized",
    "AsciiString", "AsciiStringSized", "AsciiStringArray", "AsciiStringArraySized",
    "VarLenAsciiCharArray", "VarLenString", "VarLenStringArray", "VarLenAsciiString", "VarLenAsciiStringArray",
};

// Array kinds are wrapped in brackets with ", " between elements in write_value; every other kind
// writes at most its first element.
bool is_array(AttributeKind kind) {
    switch (kind) {
        case AttributeKind::F32Array: case AttributeKind::F64Array:
        case AttributeKind::I8Array: case AttributeKind::I16Array:
        case AttributeKind::I32Array: case AttributeKind::I64Array:
        case AttributeKind::U8Array: case AttributeKind::U16Array:
        case AttributeKind::U32Array: case AttributeKind::U64Array:
        case AttributeKind::StringArray: case AttributeKind::StringArraySized:
        case AttributeKind::AsciiStringArray: case AttributeKind::AsciiStringArraySized:
        case AttributeKind::VarLenAsciiCharArray: case AttributeKind::VarLenStringArray:
        case AttributeKind::VarLenAsciiStringArray:
            return true;
        default:
            return false;
    }
}

bool is_sized(AttributeKind kind) {
    return kind == AttributeKind::StringSized || kind == AttributeKind::StringArraySized ||
           kind == AttributeKind::AsciiStringSized || kind == AttributeKind::AsciiStringArraySized;
}

bool is_f32(AttributeKind kind) { return kind == AttributeKind::F32 || kind == AttributeKind::F32Array; }

template <class Integer>
void write_integer(std::string& out, Integer value) {
    // 24 bytes hold the longest 64-bit integer: 20 digits for the largest uint64, or a sign and 19
    // digits for the smallest int64.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// Writes pieces either into a text or only counts them; numbers are first
// formatted into a reused scratch text so counting allocates nothing per value.
class Sink {
public:
    // A null out only counts characters, which is how attribute_text_size measures without
    // building the text.
    explicit Sink(std::string* out) : out_(out) {}
    void append(std::string_view piece) {
        if (out_ != nullptr) out_->append(piece);
        size_ += piece.size();
    }
    // Clearing here gives each element an empty buffer, so flush_scratch appends only that
    // element's text.
    std::string& scratch() {
        scratch_.clear();
        return scratch_;
    }
    void flush_scratch() { append(scratch_); }
    std::size_t size() const { return size_; }

private:
    std::string* out_;
    std::string scratch_;
    std::size_t size_ = 0;
};

void write_element(Sink& sink, const AttributeValue& value, std::size_t i) {
    std::string& s = sink.scratch();
    // The first non-empty vector, checked as floats, signed, unsigned, then texts, chooses the
    // formatting; texts are written as quoted JSON strings.
    if (!value.floats.empty()) {
        if (is_f32(value.kind)) {
            // F32 values were widened exactly to double, so narrowing back to float gets the
            // stored value and the shorter float32 form.
            json::write_float32(s, static_cast<float>(value.floats[i]));
        } else {
            json::write_float(s, value.floats[i]);
        }
    } else if (!value.signed_values.empty()) {
        write_integer(s, value.signed_values[i]);
    } else if (!value.unsigned_values.empty()) {
        write_integer(s, value.unsigned_values[i]);
    } else {
        json::write_string(s, value.texts[i]);
    }
    sink.flush_scratch();
}

// One vector holds the values, so summing all four sizes counts that vector's elements.
std::size_t element_count(const AttributeValue& value) {
    return value.floats.size() + value.signed_values.size() + value.unsigned_values.size() + value.texts.size();
}

void write_value(Sink& sink, const AttributeValue& value) {
    const std::size_t n = element_count(value);
    if (!is_array(value.kind)) {
        // A scalar with no element writes nothing between the parentheses, giving for example
        // "F64()".
        if (n > 0) write_element(sink, value, 0);
        return;
    }
    sink.append("[");
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) sink.append(", ");
        write_element(sink, value, i);
    }
    sink.append("]");
}

void render(Sink& sink, const AttributeValue& value) {
    // The plain string kinds are written bare, with no kind name and no quotes, and only their
    // first text.
    if (value.kind == AttributeKind::String || value.kind == AttributeKind::AsciiString) {
        if (!value.texts.empty()) sink.append(value.texts.front());
        return;
    }
    sink.append(kind_name(value.kind));
    if (is_sized(value.kind)) {
        sink.append(" { value: ");
        write_value(sink, value);
        sink.append(", width: ");
        write_integer(sink.scratch(), value.width);
        sink.flush_scratch();
        sink.append(" }");
        return;
    }
    // For example, I32Array with values {1, 2} becomes "I32Array([1, 2])".
    sink.append("(");
    write_value(sink, value);
    sink.append(")");
}

}  // namespace

const char* kind_name(AttributeKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::size_t attribute_text_size(const AttributeValue& value) {
    Sink sink(nullptr);
    render(sink, value);
    return sink.size();
}

std::string attribute_text(const AttributeValue& value) {
    std::string out;
    // Reserving the exact length lets the second render append without reallocating.
    out.reserve(attribute_text_size(value));
    Sink sink(&out);
    render(sink, value);
    return out;
}

}  // namespace measurement::hdf5
