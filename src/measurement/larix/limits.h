// Fixed bounds that keep a hostile Larix session finite, and the counters
// one session shares across all of its symbols.
#pragma once

#include <cstddef>
#include <cstdint>

namespace measurement::larix {

// Symbols in one session.
inline constexpr std::size_t kMaxSymbols = 10'000;
// Nesting below a symbol's value that the walk follows (the value itself is depth 0).
inline constexpr std::size_t kMaxWalkDepth = 64;
// Values the walk visits per session; stored arrays count as one value each.
inline constexpr std::size_t kMaxWalkNodes = 1'000'000;
// JSON values built while parsing, per session, array contents included.
// Far above what the decoded-array budget and the walk let through, but it
// stops a session of tiny values from building an unbounded document.
inline constexpr std::size_t kMaxParsedValues = std::size_t{1} << 25;
// Bytes of decoded array data per session: raw bytes plus the float64 view (256 MiB).
inline constexpr std::uint64_t kDecodedArrayBudget = std::uint64_t{1} << 28;
// Bytes of session header text copied into the headers of group scans (256 MiB).
inline constexpr std::uint64_t kHeaderCopyBudget = std::uint64_t{1} << 28;
// Dimensions of one stored array.
inline constexpr std::size_t kMaxDimensions = 32;

// What one session has used so far; starts at zero for every read.
struct SessionCounters {
    std::uint64_t decoded_bytes = 0;  // against kDecodedArrayBudget
    std::size_t walked_values = 0;    // against kMaxWalkNodes
    std::size_t parsed_values = 0;    // against kMaxParsedValues
};

}  // namespace measurement::larix
