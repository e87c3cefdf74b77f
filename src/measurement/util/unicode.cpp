// Character properties and full lower casing come from tables generated out
// of the Unicode Character Database (tools/unicode/generate_tables.py), so a
// lookup is three array reads and allocates nothing.
#include "measurement/util/unicode.h"

#include "measurement/util/unicode_tables.h"
#include "measurement/util/utf8_output.h"

namespace measurement::util {

namespace {

namespace tables = unicode_tables;

// The property bits and lower-case mapping index of `c`; 0 from kLimit up,
// where code points are unassigned, private use, noncharacters or no code
// points at all.
inline std::uint16_t code_point_value(char32_t c) {
    if (c >= tables::kLimit) return 0;
    const std::uint32_t block = tables::kStage1[c >> (tables::kShift2 + tables::kShift3)];
    const std::uint32_t leaf = tables::kStage2[(block << tables::kShift2) | ((c >> tables::kShift3) & tables::kMask2)];
    return tables::kStage3[(leaf << tables::kShift3) | (c & tables::kMask3)];
}

}  // namespace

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

bool is_alphabetic(char32_t c) { return (code_point_value(c) & tables::kAlphabetic) != 0; }

bool is_printable(char32_t c) { return (code_point_value(c) & tables::kPrintable) != 0; }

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

bool is_trail(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Start of the well-formed scalar that ends just before `end`, or `end` when
// the bytes there are not one.
std::size_t scalar_start_before(std::span<const std::uint8_t> b, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_trail(b[start])) --start;
    std::size_t bad;
    return utf8_sequence(b, start, bad) == end - start ? start : end;
}

std::uint16_t value_at(std::span<const std::uint8_t> b, std::size_t pos) {
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    return code_point_value(next_scalar(text, pos));
}

// Whether a cased character comes before `pos` / from `pos` on, past any
// case-ignorable ones (which win for characters that are both). An ill-formed
// sequence ends the context like the edge of the text.
bool cased_before(std::span<const std::uint8_t> b, std::size_t pos) {
    while (pos > 0) {
        const std::size_t start = scalar_start_before(b, pos);
        if (start == pos) return false;
        const std::uint16_t value = value_at(b, start);
        if (!(value & tables::kCaseIgnorable)) return (value & tables::kCased) != 0;
        pos = start;
    }
    return false;
}

bool cased_after(std::span<const std::uint8_t> b, std::size_t pos) {
    while (pos < b.size()) {
        std::size_t bad;
        const std::size_t length = utf8_sequence(b, pos, bad);
        if (length == 0) return false;
        const std::uint16_t value = value_at(b, pos);
        if (!(value & tables::kCaseIgnorable)) return (value & tables::kCased) != 0;
        pos += length;
    }
    return false;
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kSmallFinalSigma = 0x03C2;

}  // namespace

// Language-independent full mappings. The one contextual mapping that needs
// no language is final sigma: capital sigma after a cased letter and not
// before one (case-ignorable characters between are skipped) lower-cases to
// U+03C2. Ill-formed bytes are copied as they are.
std::string to_lower(std::string_view text) {
    const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < b.size()) {
        const std::uint8_t b0 = b[pos];
        if (b0 < 0x80) {
            out += static_cast<char>(b0 >= 'A' && b0 <= 'Z' ? b0 - 'A' + 'a' : b0);
            ++pos;
            continue;
        }
        std::size_t bad;
        const std::size_t length = utf8_sequence(b, pos, bad);
        if (length == 0) {
            out.append(text.substr(pos, bad));
            pos += bad;
            continue;
        }
        std::size_t next = pos;
        const char32_t c = next_scalar(text, next);
        const unsigned index = code_point_value(c) >> tables::kLowerShift;
        if (c == kCapitalSigma) {
            append_utf8(out, cased_before(b, pos) && !cased_after(b, pos + length) ? kSmallFinalSigma : kSmallSigma);
        } else if (index == 0) {
            out.append(text.substr(pos, length));
        } else if (index < tables::kLowerExpansionFirst) {
            append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + tables::kLowerDelta[index]));
        } else {
            out.append(tables::kLowerExpansion[index - tables::kLowerExpansionFirst]);
        }
        pos += length;
    }
    return out;
}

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
