#include "measurement/entry/normalize.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace measurement::entry {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::size_t normalize_line_ends(const char* text, std::size_t length, char* out) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    constexpr std::uint64_t kCarriageReturns = kOnes * '\r';
    const char* r = text;
    const char* const end = text + length;
    char* w = out;
    while (r < end) {
        // Eight bytes at a time while none is a carriage return. Each word is
        // loaded before it is stored, so writing over the text (w <= r) is safe.
        while (end - r >= 8) {
            std::uint64_t word;
            std::memcpy(&word, r, 8);
            const std::uint64_t x = word ^ kCarriageReturns;
            if ((x - kOnes) & ~x & kHighBits) break;
            std::memcpy(w, &word, 8);
            w += 8;
            r += 8;
        }
        if (r == end) break;
        const char c = *r++;
        if (c != '\r') {
            *w++ = c;
            continue;
        }
        *w++ = '\n';
        if (r < end && *r == '\n') ++r;
    }
    return static_cast<std::size_t>(w - out);
}

ReadResult<void> normalize(DecodedText& decoded) {
    std::string_view text = decoded.text;
    if (text.empty()) return {};  // an empty view may hold a null pointer, which memchr must not get
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        return base::unexpected(ReadError("Unrecognized binary file (NUL bytes in text)"));
    }
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    const void* cr = std::memchr(text.data(), '\r', text.size());
    if (cr == nullptr) {
        decoded.text = text;
        return {};
    }
    if (decoded.owned.empty()) {
        // A view of the caller's bytes: the one copy this text gets.
        decoded.owned = TextBuffer(text.size());
        decoded.owned.shrink(normalize_line_ends(text.data(), text.size(), decoded.owned.data()));
    } else {
        // Already our own text: shift it down over the removed marks and
        // carriage returns.
        char* base = decoded.owned.data();
        decoded.owned.shrink(normalize_line_ends(text.data(), text.size(), base));
    }
    decoded.text = decoded.owned.view();
    return {};
}

}  // namespace measurement::entry
