/*
 * Parses element type codes, and the names standing for them, into Dtype, then moves single
 * elements between three forms: legacy JSON values are range-checked and appended as stored bytes,
 * stored bytes are read back as float64 with a flag for inexact 64-bit integers, and legacy float
 * lists go straight to float64. put and get treat every order other than '>' as little-endian; for
 * types from read_dtype this is sound, since read_dtype accepts multi-byte types only with '<' or
 * '>'.
 */
#include "measurement/larix/dtype.h"

#include <bit>
#include <cmath>
#include <limits>

#include "measurement/larix/error.h"
#include "measurement/util/quoted.h"
#include "measurement/util/unsigned.h"

namespace measurement::larix {

namespace {

struct NamedType {
    std::string_view name;
    std::string_view code;
};

// Every name maps to a code with an explicit order, so a named multi-byte type passes the endian
// check; only non-binary arrays consult this table.
constexpr NamedType kNamedTypes[] = {
    {"bool", "|b1"},       {"bool_", "|b1"},     {"int8", "|i1"},      {"int16", "<i2"},     {"int32", "<i4"},
    {"int64", "<i8"},      {"uint8", "|u1"},     {"uint16", "<u2"},    {"uint32", "<u4"},    {"uint64", "<u8"},
    {"float32", "<f4"},    {"float64", "<f8"},   {"complex64", "<c8"}, {"complex128", "<c16"},
};

constexpr std::uint64_t kQuietNanBits = 0x7FF8000000000000ULL;  // only the highest fraction bit set
// The float32 counterpart of kQuietNanBits.
constexpr std::uint32_t kQuietNanBits32 = 0x7FC00000U;

bool is_order(char c) { return c == '<' || c == '>' || c == '|' || c == '='; }
bool explicit_endian(char order) { return order == '<' || order == '>'; }

// Booleans and one-byte integers may carry any order character, because one byte has no byte
// order; wider types need '<' or '>'. E.g. "<i2" passes, "=i2" and "i2" do not, and "<f2" fails on
// its size.
bool accepted(char order, char kind, std::uint64_t size) {
    switch (kind) {
        case 'b':
            return size == 1;
        case 'i':
        case 'u':
            if (size == 1) return true;
            return (size == 2 || size == 4 || size == 8) && explicit_endian(order);
        case 'f':
            return (size == 4 || size == 8) && explicit_endian(order);
        case 'c':
            return (size == 8 || size == 16) && explicit_endian(order);
        default:
            return false;
    }
}

// Least significant byte first unless the order is big-endian.
void put(std::uint64_t bits, std::size_t size, char order, std::vector<std::uint8_t>& out) {
    // E.g. bits 0x0102 with size 2 give bytes 01 02 for '>' and 02 01 otherwise; bits above size
    // bytes are dropped, which truncates a negative integer to its two's-complement bytes.
    if (order == '>') {
        for (std::size_t i = size; i-- > 0;) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    } else {
        for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

std::uint64_t get(const std::uint8_t* bytes, std::size_t size, char order) {
    std::uint64_t bits = 0;
    if (order == '>') {
        for (std::size_t i = 0; i < size; ++i) bits = (bits << 8) | bytes[i];
    } else {
        for (std::size_t i = size; i-- > 0;) bits = (bits << 8) | bytes[i];
    }
    return bits;
}

// The float32 nearest to `value` under round-to-nearest-even; beyond the
// float32 range the result is an infinity by this explicit rule, never by an
// out-of-range conversion.
float to_float32(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Halfway between the largest float32 and 2^128: from here on, and at
    // the tie itself (the largest float32 is odd), the nearest value is infinite.
    constexpr double kOverflow = kMax + 0x1p103;
    const double magnitude = std::fabs(value);
    if (magnitude >= kOverflow) return std::signbit(value) ? -std::numeric_limits<float>::infinity()
                                                           : std::numeric_limits<float>::infinity();
    // Between the largest float32 and the midpoint the nearest float32 is the largest one, so the
    // cast below only ever sees in-range values.
    if (magnitude > kMax) return std::signbit(value) ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

// A JSON number or one of the three words the NaN pre-pass turned into strings.
bool float_value(const json::Value& value, double& out) {
    if (const auto* u = std::get_if<std::uint64_t>(&value.data)) {
        out = static_cast<double>(*u);
        return true;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value.data)) {
        out = static_cast<double>(*i);
        return true;
    }
    if (const auto* d = std::get_if<double>(&value.data)) {
        out = *d;
        return true;
    }
    if (const auto* s = value.string()) {
        if (*s == "NaN") {
            out = std::bit_cast<double>(kQuietNanBits);
            return true;
        }
        if (*s == "Infinity") {
            out = std::numeric_limits<double>::infinity();
            return true;
        }
        if (*s == "-Infinity") {
            out = -std::numeric_limits<double>::infinity();
            return true;
        }
    }
    return false;
}

}  // namespace

ReadResult<Dtype> read_dtype(std::string_view text, bool binary, std::string_view path) {
    // Binary arrays must lead with '|', '<' or '>'; '=', a bare kind and any type name are
    // refused, since names start with letters.
    if (binary && (text.empty() || (text.front() != '|' && text.front() != '<' && text.front() != '>'))) {
        return failure(path, "binary array dtype must declare its byte order");
    }
    std::string_view code = text;
    if (!binary) {
        for (const auto& named : kNamedTypes) {
            if (named.name == text) {
                code = named.code;
                break;
            }
        }
    }
    Dtype dtype;
    dtype.code = std::string(code);
    std::string_view rest = code;
    // Without a leading order character, order keeps its default '=' and every multi-byte size is
    // then rejected.
    if (!rest.empty() && is_order(rest.front())) {
        dtype.order = rest.front();
        rest.remove_prefix(1);
    }
    if (rest.empty()) return failure(path, "missing array dtype");
    dtype.kind = rest.front();
    rest.remove_prefix(1);
    // E.g. "<f8" gives order '<', kind 'f' and rest "8", so size 8.
    const auto size = util::parse_unsigned(rest);
    if (!size || !accepted(dtype.order, dtype.kind, *size)) {
        return failure(path, "unsupported or ambiguous array dtype " + util::quoted(text) +
                                 "; expected explicit-endian numeric data");
    }
    dtype.size = static_cast<std::size_t>(*size);
    return dtype;
}

ReadResult<void> Dtype::append_legacy(const json::Value& value, std::vector<std::uint8_t>& out,
                                      std::string_view path) const {
    const auto mismatch = [&] { return failure(path, "legacy array value does not match its dtype"); };
    switch (kind) {
        case 'b': {
            const auto* flag = std::get_if<bool>(&value.data);
            if (!flag) return mismatch();
            out.push_back(*flag ? 1 : 0);
            return {};
        }
        case 'i': {
            std::int64_t v = 0;
            if (const auto* u = std::get_if<std::uint64_t>(&value.data)) {
                // JSON integers above the int64 maximum arrive as uint64 and fit no signed type.
                if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return mismatch();
                v = static_cast<std::int64_t>(*u);
            } else if (const auto* i = std::get_if<std::int64_t>(&value.data)) {
                v = *i;
            } else {
                return mismatch();
            }
            if (size < 8) {
                // E.g. size 2: high = 32767, so -32768 to 32767 pass; size 8 needs no check, the
                // int64 read already bounds it.
                const std::int64_t high = (std::int64_t{1} << (8 * size - 1)) - 1;
                if (v < -high - 1 || v > high) return mismatch();
            }
            put(static_cast<std::uint64_t>(v), size, order, out);
            return {};
        }
        case 'u': {
            std::uint64_t v = 0;
            if (const auto* u = std::get_if<std::uint64_t>(&value.data)) {
                v = *u;
            } else if (const auto* i = std::get_if<std::int64_t>(&value.data); i && *i >= 0) {
                v = static_cast<std::uint64_t>(*i);
            } else {
                return mismatch();
            }
            // E.g. size 1 accepts 0 to 255; the shift stays below 64 because size 8 skips the
            // check.
            if (size < 8 && v >= (std::uint64_t{1} << (8 * size))) return mismatch();
            put(v, size, order, out);
            return {};
        }
        case 'f':
        case 'c': {
            double v = 0.0;
            if (!float_value(value, v)) return mismatch();
            // Each call writes one part of size / 2 bytes for a complex type; e.g. "<c8" writes a
            // float32 per call.
            const std::size_t part = kind == 'c' ? size / 2 : size;
            if (part == 4) {
                // Every NaN is written as the one quiet pattern, so the stored bytes never depend
                // on the input NaN's sign or payload.
                const float f = std::isnan(v) ? std::bit_cast<float>(kQuietNanBits32) : to_float32(v);
                put(std::bit_cast<std::uint32_t>(f), 4, order, out);
            } else {
                put(std::bit_cast<std::uint64_t>(v), 8, order, out);
            }
            return {};
        }
        default:
            return mismatch();
    }
}

bool Dtype::is_native_float64() const {
    // Only an explicit '<' counts; the machine must be little-endian too so that the bytes can be
    // used as doubles without swapping.
    return kind == 'f' && size == 8 && order == '<' && std::endian::native == std::endian::little;
}

bool Dtype::is_native_complex128() const {
    return kind == 'c' && size == 16 && order == '<' && std::endian::native == std::endian::little;
}

ReadResult<void> legacy_floats(const json::Array& list, double* out, std::string_view path) {
    // out must have room for list.size() doubles; on failure the earlier slots hold their values
    // and the later ones are untouched.
    for (const json::Value& element : list) {
        // Plain floats first: the common element of a saved array.
        if (const auto* d = std::get_if<double>(&element.data)) {
            *out++ = *d;
        } else if (!float_value(element, *out++)) {
            return failure(path, "legacy array value does not match its dtype");
        }
    }
    return {};
}

Dtype::Number Dtype::number(char order, char kind, const std::uint8_t* bytes, std::size_t size) {
    const std::uint64_t bits = get(bytes, size, order);
    switch (kind) {
        case 'b':
            return {bits != 0 ? 1.0 : 0.0, false};
        case 'i': {
            // Sign-extend from the item width.
            const unsigned shift = static_cast<unsigned>(64 - 8 * size);
            // E.g. size 2, bits 0xFFFE: shift 48 moves the sign bit to bit 63 and the arithmetic
            // right shift gives -2; size 8 uses shift 0.
            const std::int64_t v = static_cast<std::int64_t>(bits << shift) >> shift;
            const double d = static_cast<double>(v);
            // 2^63 has no int64 value: converting it back would be undefined.
            const bool inexact = d >= 0x1p63 || static_cast<std::int64_t>(d) != v;
            return {d, inexact};
        }
        case 'u': {
            const double d = static_cast<double>(bits);
            // The uint64 maximum rounds up to 2^64, which has no uint64 value, so it is flagged
            // before any cast back.
            const bool inexact = d >= 0x1p64 || static_cast<std::uint64_t>(d) != bits;
            return {d, inexact};
        }
        default:
            // float32 widens to double exactly, NaN and infinities included, so floats are never
            // inexact.
            if (size == 4) return {static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits))), false};
            return {std::bit_cast<double>(bits), false};
    }
}

}  // namespace measurement::larix
