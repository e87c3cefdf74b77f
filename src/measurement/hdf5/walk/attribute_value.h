// An attribute value as the container reports it, and its text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace measurement::hdf5 {

// Declared order is the reporting order of the kinds.
enum class AttributeKind {
    F32, F32Array, F64, F64Array,
    I8, I8Array, I16, I16Array, I32, I32Array, I64, I64Array,
    U8, U8Array, U16, U16Array, U32, U32Array, U64, U64Array,
    String, StringSized, StringArray, StringArraySized,
    AsciiString, AsciiStringSized, AsciiStringArray, AsciiStringArraySized,
    VarLenAsciiCharArray, VarLenString, VarLenStringArray, VarLenAsciiString, VarLenAsciiStringArray,
};

// Name of a kind as it appears in the text form ("F64Array", "VarLenString").
const char* kind_name(AttributeKind kind);

struct AttributeValue {
    AttributeKind kind = AttributeKind::String;
    std::vector<double> floats;          // F32 (exactly widened) and F64 kinds
    std::vector<std::int64_t> signed_values;
    std::vector<std::uint64_t> unsigned_values;
    std::vector<std::string> texts;      // string kinds: valid UTF-8
    std::size_t width = 0;               // declared width of the sized kinds
};

// Exact length of `attribute_text(value)`, computed without building it.
std::size_t attribute_text_size(const AttributeValue& value);

// "String" and "AsciiString" give their text unchanged; every other kind
// gives its name and value: "F64(1.5)", "I32Array([1, 2, 3])",
// "VarLenString(\"eV\")", "AsciiStringSized { value: \"eV\", width: 3 }".
std::string attribute_text(const AttributeValue& value);

}  // namespace measurement::hdf5
