/*
 * Turns the stored bytes of a numeric dataset into doubles. element_bytes gives each type's width.
 * convert_elements dispatches on the type to a template that copies each element out with memcpy,
 * so input needs no alignment, and casts it. place_chunk converts a decoded chunk one run at a
 * time into its place in the whole array, and unshuffle restores byte order before conversion. The
 * converters report whether an 8-byte integer's magnitude exceeds 2^53, and place_chunk ORs those
 * reports over all its runs.
 */
#include "measurement/hdf5/walk/stored_values.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace measurement::hdf5 {

namespace {

// Every integer up to 2^53 is exact in a double; 2^53 + 1 is the first that is not, so the test
// below is strictly greater.
constexpr std::uint64_t kExactIntegers = std::uint64_t{1} << 53;

// Converts `count` stored values to doubles. 64-bit integers also report
// whether any value lies past 2^53, where a double no longer holds every
// integer; narrower types never do.
template <class T>
bool convert_as(const std::uint8_t* raw, std::size_t count, double* out) {
    constexpr bool kWideInteger = std::is_integral_v<T> && sizeof(T) == 8;
    bool beyond = false;
    for (std::size_t i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, raw + i * sizeof(T), sizeof(T));
        if constexpr (kWideInteger) {
            std::uint64_t magnitude = static_cast<std::uint64_t>(value);
            if constexpr (std::is_signed_v<T>) {
                // Negating in unsigned arithmetic gives the magnitude even for the most negative
                // value: -2^63 casts to 2^63, and 0 - 2^63 wraps back to 2^63.
                if (value < 0) magnitude = 0 - magnitude;
            }
            beyond |= magnitude > kExactIntegers;
        }
        out[i] = static_cast<double>(value);
    }
    return beyond;
}

}  // namespace

std::size_t element_bytes(NumericType type) {
    switch (type) {
        case NumericType::I8: case NumericType::U8: return 1;
        case NumericType::I16: case NumericType::U16: return 2;
        case NumericType::F32: case NumericType::I32: case NumericType::U32: return 4;
        case NumericType::F64: case NumericType::I64: case NumericType::U64: return 8;
    }
    // Reached only by a value outside the listed enumerators.
    return 8;
}

bool convert_elements(const std::uint8_t* raw, NumericType type, std::size_t count, double* out) {
    switch (type) {
        case NumericType::F64:
            // Stored F64 is already the output format, so it is copied as is. No 8-byte integer is
            // involved, so nothing is reported.
            if (count > 0) std::memcpy(out, raw, count * sizeof(double));
            return false;
        case NumericType::F32: return convert_as<float>(raw, count, out);
        case NumericType::I8: return convert_as<std::int8_t>(raw, count, out);
        case NumericType::U8: return convert_as<std::uint8_t>(raw, count, out);
        case NumericType::I16: return convert_as<std::int16_t>(raw, count, out);
        case NumericType::U16: return convert_as<std::uint16_t>(raw, count, out);
        case NumericType::I32: return convert_as<std::int32_t>(raw, count, out);
        case NumericType::U32: return convert_as<std::uint32_t>(raw, count, out);
        case NumericType::I64: return convert_as<std::int64_t>(raw, count, out);
        case NumericType::U64: return convert_as<std::uint64_t>(raw, count, out);
    }
    return false;
}

void unshuffle(std::span<const std::uint8_t> in, std::size_t element_size, std::uint8_t* out) {
    if (element_size <= 1) {
        if (!in.empty()) std::memcpy(out, in.data(), in.size());
        return;
    }
    // For example, 14 bytes of 4-byte elements: elements = 3, plane b starts at b * 3, whole = 12,
    // and the last 2 bytes are copied unchanged.
    const std::size_t elements = in.size() / element_size;
    for (std::size_t b = 0; b < element_size; ++b) {
        const std::uint8_t* plane = in.data() + b * elements;
        for (std::size_t i = 0; i < elements; ++i) out[i * element_size + b] = plane[i];
    }
    const std::size_t whole = elements * element_size;
    if (whole < in.size()) std::memcpy(out + whole, in.data() + whole, in.size() - whole);
}

bool place_chunk(const std::uint8_t* chunk, NumericType type, std::span<const std::uint64_t> chunk_dims,
                 std::span<const std::uint64_t> offset, std::span<const std::uint64_t> shape, double* out) {
    const std::size_t rank = shape.size();
    const std::size_t size = element_bytes(type);
    if (rank == 1) {
        // A 1-D chunk is one contiguous run. At the edge, a chunk of 100 at offset 200 in a shape
        // of 250 converts only 50 elements.
        const auto run = static_cast<std::size_t>(std::min(chunk_dims[0], shape[0] - offset[0]));
        return convert_elements(chunk, type, run, out + offset[0]);
    }
    // The part of the chunk inside the array, and row-major strides of both.
    std::vector<std::uint64_t> inside(rank);
    std::vector<std::uint64_t> chunk_stride(rank, 1);
    std::vector<std::uint64_t> array_stride(rank, 1);
    // Runs from the last dimension to the first so that each stride builds on the next one's. For
    // a 4x5 chunk in a 10x7 array, chunk_stride = {5,1} and array_stride = {7,1}.
    for (std::size_t k = rank; k-- > 0;) {
        inside[k] = std::min(chunk_dims[k], shape[k] - offset[k]);
        // An empty overlap returns false with nothing written.
        if (inside[k] == 0) return false;
        if (k + 1 < rank) {
            chunk_stride[k] = chunk_stride[k + 1] * chunk_dims[k + 1];
            array_stride[k] = array_stride[k + 1] * shape[k + 1];
        }
    }
    const std::size_t run = static_cast<std::size_t>(inside[rank - 1]);
    bool beyond = false;
    // One run along the last dimension for each index of the others.
    std::vector<std::uint64_t> index(rank, 0);
    for (;;) {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        // from is the run's start within the chunk and to is its start in the array, both counted
        // in elements.
        for (std::size_t k = 0; k < rank; ++k) {
            from += index[k] * chunk_stride[k];
            to += (offset[k] + index[k]) * array_stride[k];
        }
        beyond |= convert_elements(chunk + from * size, type, run, out + to);
        std::size_t k = rank - 1;
        while (k > 0 && ++index[k - 1] == inside[k - 1]) index[--k] = 0;
        if (k == 0) return beyond;
    }
}

}  // namespace measurement::hdf5
