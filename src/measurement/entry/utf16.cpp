/*
 * Decodes UTF-16 to UTF-8 in two passes of the same walk. The first pass sums each code point's
 * UTF-8 length and rejects bad surrogates. The second pass writes into a buffer of exactly that
 * length.
 */
#include "measurement/entry/utf16.h"

#include "measurement/util/utf8_output.h"

namespace measurement::entry {

namespace {

// Calls `emit(code_point)` per character; false at the first unpaired surrogate.
template <class Emit>
bool walk(std::span<const std::uint8_t> bytes, bool big_endian, Emit&& emit) {
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char32_t {
        const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        return big_endian ? (char32_t{a} << 8) | b : (char32_t{b} << 8) | a;
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u < 0xD800 || u > 0xDFFF) {
            emit(u);
            continue;
        }
        // A low surrogate standing first, or a high surrogate in the last unit, has no partner.
        if (u > 0xDBFF || i + 1 == units) return false;
        const char32_t low = unit(i + 1);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        emit(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
    }
    return true;
}

}  // namespace

std::optional<TextBuffer> decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::size_t length = 0;
    if (!walk(bytes, big_endian, [&](char32_t c) { length += util::utf8_length(c); })) return std::nullopt;
    TextBuffer text(length);
    char* out = text.data();
    // The walk cannot fail here, because the first pass already accepted the same bytes.
    walk(bytes, big_endian, [&](char32_t c) { out = util::put_utf8(out, c); });
    return text;
}

}  // namespace measurement::entry
