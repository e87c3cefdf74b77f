#include "measurement/entry/normalize.h"

#include <cstring>
#include <string_view>

namespace measurement::entry {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::size_t normalize_line_ends(const char* text, std::size_t length, char* out) {
    const char* const end = text + length;
    char* w = out;
    const char* r = text;
    while (r < end) {
        const void* cr = std::memchr(r, '\r', static_cast<std::size_t>(end - r));
        const char* stop = cr ? static_cast<const char*>(cr) : end;
        const std::size_t run = static_cast<std::size_t>(stop - r);
        if (w != r) std::memmove(w, r, run);
        w += run;
        if (!cr) break;
        *w++ = '\n';
        r = stop + 1;
        if (r < end && *r == '\n') ++r;
    }
    return static_cast<std::size_t>(w - out);
}

ReadResult<void> normalize(DecodedText& decoded) {
    std::string_view text = decoded.text;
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
        decoded.owned.resize(text.size());
        decoded.owned.resize(normalize_line_ends(text.data(), text.size(), decoded.owned.data()));
    } else {
        // Already our own text: shift it down over the removed marks and
        // carriage returns.
        char* base = decoded.owned.data();
        const std::size_t length = normalize_line_ends(text.data(), text.size(), base);
        decoded.owned.resize(length);
    }
    decoded.text = decoded.owned;
    return {};
}

}  // namespace measurement::entry
