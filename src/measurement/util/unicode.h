// Unicode helpers shared by the readers: white space, trimming, full lower
// casing and lossy UTF-8 decoding. Properties and mappings are those of
// Unicode 15.0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace measurement::util {

// The Unicode White_Space property (U+180E is not white space).
bool is_white_space(char32_t c);

// The Unicode Alphabetic property (ASCII letters included).
bool is_alphabetic(char32_t c);

// False for characters that a message shows escaped: general categories
// C* (controls, format, unassigned, private use) and Z* (separators) except
// U+0020, and Grapheme_Extend marks, which would fuse with a quote.
bool is_printable(char32_t c);

// Decodes one UTF-8 scalar at `pos` of valid UTF-8 text; advances `pos`.
char32_t next_scalar(std::string_view text, std::size_t& pos);

// Trims Unicode white space from both ends / the start / the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Full Unicode lower casing (multi-character mappings and final sigma included).
std::string to_lower(std::string_view text);

// True when `bytes` is valid UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// UTF-8 with replacement: each maximal invalid subpart becomes one U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace measurement::util
