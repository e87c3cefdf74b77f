#include "measurement/text/raw_bytes.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace measurement::text {

namespace {

void check_byte(unsigned char c, RawBytes& check) {
    check.non_ascii |= c >= 0x80;
    check.unclean |= c == '\0' || c == '\r';
}

}  // namespace

const char* find_line_feed_checked(const char* p, const char* end, RawBytes& check) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: a byte of 0x80 or above, a NUL or a carriage
    // return anywhere sets the high bit of `flags`, and the line feeds are
    // found in the same loads. Only a line so flagged is looked at again,
    // byte by byte, to tell which it was.
    const char* const from = p;
    const __m128i feeds = _mm_set1_epi8('\n');
    const __m128i returns = _mm_set1_epi8('\r');
    const __m128i zeros = _mm_setzero_si128();
    __m128i flags = zeros;
    auto note = [&](const char* loaded_end) {
        if (_mm_movemask_epi8(flags) == 0) return;
        for (const char* q = from; q < loaded_end; ++q) check_byte(static_cast<unsigned char>(*q), check);
    };
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        flags = _mm_or_si128(flags, _mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, zeros), _mm_cmpeq_epi8(v, returns))));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feeds)));
        if (found != 0) {
            note(p + 16);
            return p + std::countr_zero(found);
        }
        p += 16;
    }
    note(p);
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n') return p;
        check_byte(c, check);
    }
    return nullptr;
}

void check_bytes(std::string_view text, RawBytes& check) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* feed = find_line_feed_checked(p, end, check);
        if (feed == nullptr) break;
        p = feed + 1;
    }
}

}  // namespace measurement::text
