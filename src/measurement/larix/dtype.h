// Element types of stored Larix arrays: NumPy-style codes such as "<f8",
// the names that stand for them, and the conversion of one element between
// its stored bytes, its legacy JSON form and float64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/json/value.h"
#include "measurement/model/read_error.h"

namespace measurement::larix {

struct Dtype {
    char order = '=';       // '<' little, '>' big, '|' not applicable, '=' native or not written
    char kind = 'f';        // 'b', 'i', 'u', 'f' or 'c'
    std::size_t size = 8;   // bytes per element (a complex element holds two floats of size / 2)
    std::string code;       // the code as written, or the code a name stands for

    bool is_complex() const { return kind == 'c'; }
    // Bytes of the float64 view per element: 16 for complex, else 8.
    std::size_t view_size() const { return is_complex() ? 16 : 8; }

    // Appends the bytes of one legacy JSON element (one part of a complex
    // element when `kind` is 'c'), or fails naming `path`.
    ReadResult<void> append_legacy(const json::Value& value, std::vector<std::uint8_t>& out, std::string_view path) const;

    // True for a little-endian 8-byte float on a little-endian machine:
    // the stored bytes are then the float64 view's own bytes.
    bool is_native_float64() const;
    // The same for a complex type of two such floats.
    bool is_native_complex128() const;

    // One float64 value read from `bytes` (the whole element, or one half of a complex one).
    struct Number {
        double value = 0.0;
        bool inexact = false;  // a 64-bit integer with no exact float64 value
    };
    static Number number(char order, char kind, const std::uint8_t* bytes, std::size_t size);
};

// The float64 values of a legacy list for an 8-byte float type, into `out`
// (as many as the list holds): the same values, and the same failure at the
// same element, as `append_legacy` on each element in turn.
ReadResult<void> legacy_floats(const json::Array& list, double* out, std::string_view path);

// Reads `text` (a type name or code) as written in the array at `path`.
// `binary` demands an explicit first byte-order character.
ReadResult<Dtype> read_dtype(std::string_view text, bool binary, std::string_view path);

}  // namespace measurement::larix
