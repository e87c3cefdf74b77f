#include "measurement/entry/shift_jis.h"

#include <cstring>

#include "measurement/entry/shift_jis_index.h"
#include "measurement/util/utf8_output.h"

namespace measurement::entry {

namespace {

constexpr char32_t kUserAreaStart = 0xE000;
constexpr char32_t kHalfWidthKatakana = 0xFF61;  // for byte A1

// Code point of the pair lead/trail, or 0 when the pair is malformed or unmapped.
char32_t double_byte(std::uint8_t lead, std::uint8_t trail) {
    if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))) return 0;
    const std::size_t pointer = static_cast<std::size_t>(lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 +
                                static_cast<std::size_t>(trail - (trail < 0x7F ? 0x40 : 0x41));
    if (pointer < kShiftJisUserStart) return kShiftJisLow[pointer];
    if (pointer < kShiftJisUserEnd) return kUserAreaStart + static_cast<char32_t>(pointer - kShiftJisUserStart);
    return kShiftJisHigh[pointer - kShiftJisUserEnd];
}

bool is_lead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Calls `ascii(first, count)` for runs of ASCII bytes and `emit(code_point)`
// for every other character; false at the first bad sequence.
template <class Ascii, class Emit>
bool walk(std::span<const std::uint8_t> bytes, Ascii&& ascii, Emit&& emit) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = i;
        while (n - run >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + run, 8);
            if (word & kHighBits) break;
            run += 8;
        }
        if (run > i) {
            ascii(bytes.data() + i, run - i);
            i = run;
            continue;
        }
        const std::uint8_t b = bytes[i];
        if (b <= 0x80) {
            emit(static_cast<char32_t>(b));
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            emit(kHalfWidthKatakana + (b - 0xA1));
            ++i;
        } else if (is_lead(b) && i + 1 < n) {
            const char32_t c = double_byte(b, bytes[i + 1]);
            if (c == 0) return false;
            emit(c);
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<TextBuffer> decode_shift_jis(std::span<const std::uint8_t> bytes) {
    // Validate and size first, so the text is allocated once at its exact length.
    std::size_t length = 0;
    const bool valid = walk(
        bytes, [&](const std::uint8_t*, std::size_t count) { length += count; },
        [&](char32_t c) { length += util::utf8_length(c); });
    if (!valid) return std::nullopt;
    TextBuffer text(length);
    char* out = text.data();
    walk(
        bytes,
        [&](const std::uint8_t* first, std::size_t count) {
            std::memcpy(out, first, count);
            out += count;
        },
        [&](char32_t c) { out = util::put_utf8(out, c); });
    return text;
}

}  // namespace measurement::entry
