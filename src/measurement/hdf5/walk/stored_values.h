// Numeric values from the bytes a dataset stores: little-endian elements of
// a standard integer or IEEE type, whole or one chunk at a time, converted to
// 64-bit floats exactly as the library's own conversions give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "measurement/hdf5/walk/access.h"

namespace measurement::hdf5 {

// Bytes of one element of `type`.
std::size_t element_bytes(NumericType type);

// Converts `count` elements from `raw` (at least count * element_bytes(type)
// bytes) into `out`. True when an 8-byte integer's magnitude exceeds 2^53.
bool convert_elements(const std::uint8_t* raw, NumericType type, std::size_t count, double* out);

// Undoes the byte shuffle of `in` (elements of `element_size` bytes, their
// first bytes together, then their second bytes, ...) into `out`, which has
// the same size. Bytes beyond the last whole element stay where they are.
void unshuffle(std::span<const std::uint8_t> in, std::size_t element_size, std::uint8_t* out);

// Converts one decoded chunk (all of `chunk` dimensions, row-major) into the
// row-major array `out` of `shape`, where the chunk begins at `offset`; the
// parts of an edge chunk beyond the array are left out. `offset` must lie
// inside `shape`, and every span must have the array's rank (at least 1).
// True when an 8-byte integer's magnitude exceeds 2^53.
bool place_chunk(const std::uint8_t* chunk, NumericType type, std::span<const std::uint64_t> chunk_dims,
                 std::span<const std::uint64_t> offset, std::span<const std::uint64_t> shape, double* out);

}  // namespace measurement::hdf5
