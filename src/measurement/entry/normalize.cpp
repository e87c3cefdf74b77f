#include "measurement/entry/normalize.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace measurement::entry {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Both tests of the text - a NUL anywhere, the first carriage return - in
// one pass: block by block, the second search running over bytes still in
// cache from the first.
constexpr std::size_t kBlock = std::size_t{64} << 10;

struct Survey {
    bool nul = false;
    const char* carriage_return = nullptr;
};

Survey survey(std::string_view text) {
    Survey found;
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
        const std::size_t size = std::min(kBlock, text.size() - at);
        if (std::memchr(text.data() + at, '\0', size) != nullptr) {
            found.nul = true;
            return found;
        }
        if (found.carriage_return == nullptr) {
            found.carriage_return = static_cast<const char*>(std::memchr(text.data() + at, '\r', size));
        }
    }
    return found;
}

}  // namespace

std::size_t normalize_line_ends(const char* text, std::size_t length, char* out) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    constexpr std::uint64_t kCarriageReturns = kOnes * '\r';
    const char* r = text;
    const char* const end = text + length;
    char* w = out;
    // Eight bytes at a time. Each word is loaded before anything is stored, so
    // writing over the text itself (w <= r) is safe.
    while (end - r >= 8) {
        std::uint64_t word;
        std::memcpy(&word, r, 8);
        const std::uint64_t x = word ^ kCarriageReturns;
        // The lowest set bit marks the first carriage return exactly.
        const std::uint64_t found = (x - kOnes) & ~x & kHighBits;
        if (found == 0) {
            std::memcpy(w, &word, 8);
            w += 8;
            r += 8;
            continue;
        }
        std::size_t before = 0;
        if constexpr (std::endian::native == std::endian::little) {
            before = static_cast<std::size_t>(std::countr_zero(found)) / 8;
        } else {
            while (r[before] != '\r') ++before;
        }
        std::memcpy(w, &word, before);  // only the bytes before it: later ones may not be read yet
        w += before;
        *w++ = '\n';
        r += before + 1;
        if (r < end && *r == '\n') ++r;
    }
    while (r < end) {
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
    Survey found;
    if (decoded.survey) {
        // The caller's plain ASCII bytes, already surveyed: no mark to remove either.
        found.nul = decoded.survey->nul;
        if (decoded.survey->carriage_return) found.carriage_return = static_cast<const char*>(std::memchr(text.data(), '\r', text.size()));
    } else {
        found = survey(text);
    }
    if (found.nul) return base::unexpected(ReadError("Unrecognized binary file (NUL bytes in text)"));
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (found.carriage_return == nullptr) {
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
