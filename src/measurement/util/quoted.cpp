/*
 * Builds the double-quoted, escaped form of a text. Invalid UTF-8 is first replaced through
 * utf8_lossy. After that, each scalar is either escaped or copied raw from its own bytes.
 */
#include "measurement/util/quoted.h"

#include <cstdint>
#include <span>

#include "measurement/util/unicode.h"

namespace measurement::util {

namespace {

void append_hex_escape(std::string& out, char32_t c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = kDigits[c & 0xF];
        c >>= 4;
    } while (c != 0);
    out += "\\u{";
    while (n > 0) out += buffer[--n];
    out += '}';
}

}  // namespace

std::string quoted(std::string_view text) {
    // Texts are UTF-8; anything else is shown with replacement characters.
    std::string repaired;
    if (!is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        repaired = utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        // `text` now views `repaired`, which is declared outside the if so that it stays alive
        // until the loop ends.
        text = repaired;
    }
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = next_scalar(text, pos);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case U'\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default:
                if (is_printable(c)) {
                    // A printable scalar is copied as its original UTF-8 bytes, from `start` to
                    // the advanced `pos`, so nothing is re-encoded.
                    out.append(text.substr(start, pos - start));
                } else {
                    append_hex_escape(out, c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace measurement::util
