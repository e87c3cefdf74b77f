#include "measurement/entry/byte_survey.h"

#include <algorithm>
#include <cstring>

namespace measurement::entry {

namespace {

// Sixteen bytes at a time with the compiler's vector types (SSE2 on x86-64,
// plain words elsewhere): the bytes OR-ed together tell a high bit, and the
// byte-wise comparisons OR-ed together tell a NUL or a carriage return.
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Flags = std::int8_t __attribute__((vector_size(16)));

constexpr std::size_t kStep = 64;
// Bytes between two looks at the high bits gathered so far.
constexpr std::size_t kChunk = 4096;

bool any_set(Bytes v, std::uint64_t bits) {
    std::uint64_t words[2];
    std::memcpy(words, &v, 16);
    return ((words[0] | words[1]) & bits) != 0;
}

}  // namespace

ByteSurvey survey_bytes(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const std::uint8_t* p = bytes.data();
    const std::size_t size = bytes.size();
    Bytes high = {};
    Flags nul = {};
    Flags cr = {};
    std::size_t i = 0;
    while (size - i >= kStep) {
        const std::size_t chunk_end = i + std::min(kChunk, (size - i) / kStep * kStep);
        for (; i < chunk_end; i += kStep) {
            Bytes v[4];
            std::memcpy(v, p + i, kStep);
            high |= v[0] | v[1] | v[2] | v[3];
            nul |= (v[0] == 0) | (v[1] == 0) | (v[2] == 0) | (v[3] == 0);
            cr |= (v[0] == '\r') | (v[1] == '\r') | (v[2] == '\r') | (v[3] == '\r');
        }
        // A text that is not ASCII is validated in full anyway: stop here.
        if (any_set(high, kHighBits)) return ByteSurvey{false, false, false};
    }
    ByteSurvey found;
    found.nul = any_set(reinterpret_cast<Bytes&>(nul), ~std::uint64_t{0});
    found.carriage_return = any_set(reinterpret_cast<Bytes&>(cr), ~std::uint64_t{0});
    for (; i < size; ++i) {
        found.ascii &= p[i] < 0x80;
        found.nul |= p[i] == 0;
        found.carriage_return |= p[i] == '\r';
    }
    if (!found.ascii) return ByteSurvey{false, false, false};
    return found;
}

}  // namespace measurement::entry
