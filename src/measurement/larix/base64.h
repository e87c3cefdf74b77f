// Standard Base64 (RFC 4648 alphabet, "=" padding) for stored array bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace measurement::larix::base64 {

// Padded encoding of `bytes`.
std::string encode(std::span<const std::uint8_t> bytes);

// Bytes `text` decodes to, in canonical padded form only: a length that is a
// multiple of 4, alphabet characters only, "=" only as the last one or two
// characters, and zero unused bits in the last symbol. `out` is sized once.
// Failures are short texts naming the offset, e.g. "invalid symbol at offset 12".
base::Result<void, std::string> decode(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace measurement::larix::base64
