/*
 * Encodes bytes as padded standard Base64 and decodes only canonical padded text, using two tables
 * built at compile time: a reverse lookup that marks every non-alphabet byte invalid, and a table
 * of symbol pairs that lets the encoder emit two symbols per lookup. Decoding has two steps:
 * decoded_size checks the length, symbols, padding and unused bits and yields the byte count, then
 * decode_checked fills a buffer of exactly that size without further checks. decode chains the
 * two, so a caller can also learn the size before any buffer exists.
 */
#include "measurement/larix/base64.h"

#include <array>
#include <cstring>

namespace measurement::larix::base64 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_lookup() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    // Casting through unsigned char keeps the index in 0..255 whatever the sign of char. '=' stays
    // invalid, so padding is recognised by its position, not by this table.
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> kLookup = make_lookup();

// The two symbols of every 12-bit value, side by side.
constexpr auto kPairs = [] {
    // Entry v fills slots 2v and 2v+1 with the symbols of its high and low six bits; e.g. v = 65
    // is 1*64+1, so both slots hold the symbol at index 1.
    std::array<char, 2 * 4096> pairs{};
    for (std::size_t v = 0; v < 4096; ++v) {
        pairs[2 * v] = kAlphabet[v >> 6];
        pairs[2 * v + 1] = kAlphabet[v & 63];
    }
    return pairs;
}();

std::string at(std::string_view what, std::size_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    // Four symbols per started 3-byte group, pre-filled with '=' so a short tail only writes its
    // data symbols; e.g. 4 bytes give (4+2)/3*4 = 8 characters.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* p = out.data();
    std::size_t i = 0;
    // Twelve bits at a time: each 3-byte group is two lookups of two symbols.
    for (; i + 3 <= bytes.size(); i += 3, p += 4) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        std::memcpy(p, &kPairs[2 * (v >> 12)], 2);
        std::memcpy(p + 2, &kPairs[2 * (v & 0xFFF)], 2);
    }
    // rest is 0, 1 or 2 here: one byte leaves two symbols and two '=', two bytes leave three
    // symbols and one '='.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {  // the padding "=" is in place already
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        p[0] = kAlphabet[(v >> 18) & 63];
        p[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2) p[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

base::Result<std::size_t, std::string> decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return base::unexpected("invalid length " + std::to_string(text.size()));
    // Padding: at most two "=" and only at the very end.
    std::size_t padding = 0;
    // Only the last two characters set the padding count; an '=' anywhere else is caught by the
    // symbol loop as invalid padding.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data_symbols = text.size() - padding;
    for (std::size_t i = 0; i < data_symbols; ++i) {
        if (kLookup[static_cast<unsigned char>(text[i])] == kInvalid) {
            return base::unexpected(at(text[i] == '=' ? "invalid padding" : "invalid symbol", i));
        }
    }
    if (padding > 0) {
        // With two '=' the last group yields one byte, so the low four bits of its second symbol
        // must be zero; with one '=' it yields two bytes, so the third symbol's low two bits must
        // be zero.
        const std::size_t base = text.size() - 4;
        const std::uint32_t b = kLookup[static_cast<unsigned char>(text[base + 1])];
        if (padding == 2 && (b & 0x0F) != 0) return base::unexpected(at("nonzero unused bits", base + 1));
        if (padding == 1 && (kLookup[static_cast<unsigned char>(text[base + 2])] & 0x03) != 0) {
            return base::unexpected(at("nonzero unused bits", base + 2));
        }
    }
    return text.size() / 4 * 3 - padding;
}

void decode_checked(std::string_view text, std::span<std::uint8_t> out) {
    const std::size_t groups = text.size() / 4;
    // Relies on out.size() being exactly what decoded_size returned for this text.
    const std::size_t padding = text.size() - out.size() - groups;  // 4g - (3g - padding) - g
    std::size_t o = 0;
    // The padded last group is decoded apart because its '=' symbols map to the invalid marker.
    const std::size_t full_groups = padding == 0 ? groups : groups - 1;
    for (std::size_t g = 0; g < full_groups; ++g) {
        const char* p = text.data() + 4 * g;
        const std::uint32_t v = (std::uint32_t{kLookup[static_cast<unsigned char>(p[0])]} << 18) |
                                (std::uint32_t{kLookup[static_cast<unsigned char>(p[1])]} << 12) |
                                (std::uint32_t{kLookup[static_cast<unsigned char>(p[2])]} << 6) |
                                std::uint32_t{kLookup[static_cast<unsigned char>(p[3])]};
        out[o++] = static_cast<std::uint8_t>(v >> 16);
        out[o++] = static_cast<std::uint8_t>(v >> 8);
        out[o++] = static_cast<std::uint8_t>(v);
    }
    if (padding > 0) {
        const char* p = text.data() + text.size() - 4;
        const std::uint32_t a = kLookup[static_cast<unsigned char>(p[0])];
        const std::uint32_t b = kLookup[static_cast<unsigned char>(p[1])];
        out[o++] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        if (padding == 1) {
            const std::uint32_t c = kLookup[static_cast<unsigned char>(p[2])];
            out[o++] = static_cast<std::uint8_t>(((b & 0x0F) << 4) | (c >> 2));
        }
    }
}

base::Result<void, std::string> decode(std::string_view text, std::vector<std::uint8_t>& out) {
    const auto size = decoded_size(text);
    if (!size) return base::unexpected(size.error());
    // The size is checked before anything is written, so on failure out is left as the caller
    // passed it.
    out.assign(*size, 0);
    decode_checked(text, out);
    return {};
}

}  // namespace measurement::larix::base64
