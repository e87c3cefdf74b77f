#include "measurement/text/raw_bytes.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace measurement::text {

namespace {

bool is_unclean(unsigned char c) { return c >= 0x80 || c == '\0' || c == '\r'; }

}  // namespace

const char* find_line_feed_checked(const char* p, const char* end, RawBytes& check) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: a high bit, a NUL or a carriage return
    // anywhere sets the high bit of `flags`; the line feeds are found in the
    // same loads.
    const __m128i feeds = _mm_set1_epi8('\n');
    const __m128i returns = _mm_set1_epi8('\r');
    const __m128i zeros = _mm_setzero_si128();
    __m128i flags = zeros;
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        flags = _mm_or_si128(flags, _mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, zeros), _mm_cmpeq_epi8(v, returns))));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feeds)));
        if (found != 0) {
            if (_mm_movemask_epi8(flags) != 0) check.unclean = true;
            return p + std::countr_zero(found);
        }
        p += 16;
    }
    if (_mm_movemask_epi8(flags) != 0) check.unclean = true;
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n') return p;
        if (is_unclean(c)) check.unclean = true;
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
