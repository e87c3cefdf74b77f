// Full lower casing and character properties come from ICU; this is the
// only file that uses it.
#include "measurement/util/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

namespace measurement::util {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_printable(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return true;
    if (c < 0xA0) return false;  // C0, DEL, C1
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    if (mask & (U_GC_C_MASK | U_GC_Z_MASK)) return false;
    return !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

char32_t next_scalar(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
    char32_t c = b0 & (0x3F >> extra);
    ++pos;
    for (; extra > 0 && pos < text.size(); --extra, ++pos) {
        c = (c << 6) | (static_cast<unsigned char>(text[pos]) & 0x3F);
    }
    return c;
}

namespace {

// Length of the scalar that ends just before `end` in valid UTF-8.
std::size_t previous_scalar_start(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return start;
}

// ASCII white space, the common case, told without decoding.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (true) {
        while (pos < text.size() && is_ascii_white_space(text[pos])) ++pos;
        if (pos == text.size() || static_cast<unsigned char>(text[pos]) < 0x80) break;
        std::size_t next = pos;
        if (!is_white_space(next_scalar(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        if (is_ascii_white_space(text[end - 1])) {
            --end;
            continue;
        }
        if (static_cast<unsigned char>(text[end - 1]) < 0x80) break;
        const std::size_t start = previous_scalar_start(text, end);
        std::size_t probe = start;
        if (!is_white_space(next_scalar(text, probe))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string out(text);
    if (ascii) {
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    // Root locale: language-independent full mappings, final sigma included.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status)) return out;
    out.resize(text.size() * 3 + 4);
    const int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<std::size_t>(length));
        ucasemap_utf8ToLower(map.get(), out.data(), length, text.data(), static_cast<int32_t>(text.size()),
                             &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 with `bad` set to
// the length of the maximal invalid subpart (at least 1).
std::size_t utf8_sequence(std::span<const std::uint8_t> b, std::size_t pos, std::size_t& bad) {
    const std::uint8_t b0 = b[pos];
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= b.size()) {
            bad = i;
            return 0;
        }
        const std::uint8_t c = b[pos + i];
        const std::uint8_t l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (c < l || c > h) {
            bad = i;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    // Straight-line checks per sequence length; ASCII runs sixty-four bytes,
    // then sixteen, at a time. This runs over every text file once, so it is
    // kept branch-light.
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    auto continuation = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        while (end - p >= 64) {
            std::uint64_t words[8];
            __builtin_memcpy(words, p, 64);
            std::uint64_t any = 0;
            for (const std::uint64_t word : words) any |= word;
            if (any & kHighBits) break;
            p += 64;
        }
        while (end - p >= 16) {
            std::uint64_t a, b;
            __builtin_memcpy(&a, p, 8);
            __builtin_memcpy(&b, p + 8, 8);
            if ((a | b) & kHighBits) break;
            p += 16;
        }
        if (p == end) break;
        const std::uint8_t b0 = *p;
        const std::ptrdiff_t left = end - p;
        if (b0 < 0x80) {
            ++p;
        } else if (b0 < 0xC2) {
            return false;  // continuation byte or overlong two-byte lead
        } else if (b0 < 0xE0) {
            if (left < 2 || !continuation(p[1])) return false;
            p += 2;
        } else if (b0 < 0xF0) {
            if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
            if (b0 == 0xE0 && p[1] < 0xA0) return false;  // overlong
            if (b0 == 0xED && p[1] > 0x9F) return false;  // surrogate
            p += 3;
        } else {
            if (b0 > 0xF4 || left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) {
                return false;
            }
            if (b0 == 0xF0 && p[1] < 0x90) return false;  // overlong
            if (b0 == 0xF4 && p[1] > 0x8F) return false;  // above U+10FFFF
            p += 4;
        }
    }
    return true;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t bad;
        const std::size_t len = utf8_sequence(bytes, pos, bad);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            pos += bad;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + pos), len);
            pos += len;
        }
    }
    return out;
}

}  // namespace measurement::util
