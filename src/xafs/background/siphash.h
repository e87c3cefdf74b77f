// SipHash with c compression and d finalization rounds (SipHash-c-d) over a
// byte string, for the geometry keys of the solver workspace cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace xafs::siphash {

namespace detail {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    std::uint64_t v0, v1, v2, v3;

    constexpr void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }

    template <int Rounds>
    constexpr void absorb(std::uint64_t m) {
        v3 ^= m;
        for (int i = 0; i < Rounds; ++i) round();
        v0 ^= m;
    }
};

// Little-endian 64-bit word from up to 8 bytes.
constexpr std::uint64_t load_le(std::span<const std::uint8_t> bytes) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) m |= std::uint64_t{bytes[i]} << (8 * i);
    return m;
}

}  // namespace detail

template <int C, int D>
constexpr std::uint64_t hash(std::uint64_t k0, std::uint64_t k1,
                             std::span<const std::uint8_t> message) {
    detail::State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
                    k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
    const std::size_t full = message.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) s.absorb<C>(detail::load_le(message.subspan(i, 8)));
    // Last block: the remaining bytes, with the message length in the top byte.
    const std::uint64_t last = detail::load_le(message.subspan(full)) |
                               (static_cast<std::uint64_t>(message.size() & 0xff) << 56);
    s.absorb<C>(last);
    s.v2 ^= 0xff;
    for (int i = 0; i < D; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Words absorbed one at a time: finish() gives what hash_words gives for
// the same words in the same order.
template <int C, int D>
class WordHasher {
public:
    constexpr WordHasher(std::uint64_t k0, std::uint64_t k1)
        : s_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
             k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL} {}

    constexpr void add(std::uint64_t word) {
        s_.template absorb<C>(word);
        ++count_;
    }

    constexpr std::uint64_t finish() const {
        detail::State s = s_;
        s.template absorb<C>(static_cast<std::uint64_t>((count_ * 8) & 0xff) << 56);
        s.v2 ^= 0xff;
        for (int i = 0; i < D; ++i) s.round();
        return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    }

private:
    detail::State s_;
    std::size_t count_ = 0;
};

// The same as hashing the little-endian bytes of the words, in order.
template <int C, int D>
constexpr std::uint64_t hash_words(std::uint64_t k0, std::uint64_t k1,
                                   std::span<const std::uint64_t> words) {
    WordHasher<C, D> h(k0, k1);
    for (std::uint64_t m : words) h.add(m);
    return h.finish();
}

}  // namespace xafs::siphash
