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

// The same checks without decoding: the number of bytes `text` decodes to,
// or the failure `decode` reports.
base::Result<std::size_t, std::string> decoded_size(std::string_view text);

// Decodes `text`, already accepted by `decoded_size`, into `out`, which
// holds exactly that many bytes.
void decode_checked(std::string_view text, std::span<std::uint8_t> out);

}  // namespace measurement::larix::base64
