#include "measurement/text/raw_bytes.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace measurement::text {

namespace {

// The line end a text cut at `line_end` must not hold.
char other_line_end(char line_end) { return line_end == '\n' ? '\r' : '\n'; }

void check_byte(unsigned char c, char other_end, RawBytes& check) {
    check.non_ascii |= c >= 0x80;
    check.unclean |= c == '\0' || c == static_cast<unsigned char>(other_end);
}

}  // namespace

const char* find_line_end_checked(const char* p, const char* end, RawBytes& check, char line_end) {
    const char other_end = other_line_end(line_end);
#if defined(__SSE2__)
    // Sixteen bytes at a time: a byte of 0x80 or above, a NUL or the other
    // line end anywhere sets the high bit of `flags`, and the line ends are
    // found in the same loads. Only a line so flagged is looked at again,
    // byte by byte, to tell which it was.
    const char* const from = p;
    const __m128i ends = _mm_set1_epi8(line_end);
    const __m128i others = _mm_set1_epi8(other_end);
    const __m128i zeros = _mm_setzero_si128();
    __m128i flags = zeros;
    auto note = [&](const char* loaded_end) {
        if (_mm_movemask_epi8(flags) == 0) return;
        for (const char* q = from; q < loaded_end; ++q) check_byte(static_cast<unsigned char>(*q), other_end, check);
    };
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        flags = _mm_or_si128(flags, _mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, zeros), _mm_cmpeq_epi8(v, others))));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ends)));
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
        if (c == static_cast<unsigned char>(line_end)) return p;
        check_byte(c, other_end, check);
    }
    return nullptr;
}

void check_bytes(std::string_view text, RawBytes& check, char line_end) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* feed = find_line_end_checked(p, end, check, line_end);
        if (feed == nullptr) break;
        p = feed + 1;
    }
}

}  // namespace measurement::text
