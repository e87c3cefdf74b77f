// UTF-16 without its byte-order mark, to UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace measurement::entry {

// nullopt for an odd length or an unpaired surrogate.
std::optional<std::string> decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian);

}  // namespace measurement::entry
