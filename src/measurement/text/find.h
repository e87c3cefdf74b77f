// Substring search over whole file texts, tuned for numeric tables: the
// search jumps (memchr) between occurrences of the needle's rarest byte, a
// byte numeric rows seldom hold, and compares the needle only there. When
// that byte turns out to be common, the rest of the text is left to memmem.
#pragma once

#include <string.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace measurement::text {

namespace find_detail {

// Lower is rarer in numeric tables: letters that are no exponent, "nan" or
// "inf" letter first, then punctuation other than number signs, then the rest.
constexpr int rarity(unsigned char c) {
    constexpr std::string_view kNumeric = "0123456789.+-eEdDnNaAiIfF \t\n\r,";
    if (kNumeric.find(static_cast<char>(c)) != std::string_view::npos) return 2;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 0;
    return 1;
}

constexpr std::size_t anchor(std::string_view needle) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < needle.size(); ++i) {
        if (rarity(static_cast<unsigned char>(needle[i])) < rarity(static_cast<unsigned char>(needle[best]))) best = i;
    }
    return best;
}

}  // namespace find_detail

// Position of the first `needle` at or after `from`; npos when none.
inline std::size_t find_text(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
    if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
    if (from > haystack.size() || haystack.size() - from < needle.size()) return std::string_view::npos;
    const std::size_t at = find_detail::anchor(needle);
    const char key = needle[at];
    const char* const base = haystack.data();
    // Candidate starts run from `from` to `last`; their anchors from `from + at`.
    const std::size_t last = haystack.size() - needle.size();
    std::size_t scan = from + at;
    std::size_t misses = 0;
    while (scan <= last + at) {
        const void* hit = std::memchr(base + scan, key, last + at + 1 - scan);
        if (hit == nullptr) return std::string_view::npos;
        const std::size_t found = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        const std::size_t start = found - at;
        if (std::memcmp(base + start, needle.data(), needle.size()) == 0) return start;
        scan = found + 1;
        // Dense misses: the anchor is no rare byte in this text.
        if (++misses > 1024 && misses > (scan - from) / 64) {
            const void* rest = memmem(base + start + 1, haystack.size() - start - 1, needle.data(), needle.size());
            return rest ? static_cast<std::size_t>(static_cast<const char*>(rest) - base) : std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

inline bool contains_text(std::string_view haystack, std::string_view needle) {
    return find_text(haystack, needle) != std::string_view::npos;
}

}  // namespace measurement::text
