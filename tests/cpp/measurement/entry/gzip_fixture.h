// Building gzip members for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace measurement_test {

std::vector<std::uint8_t> gzip(std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> gzip(std::string_view payload);

// A member whose header carries every optional field (extra field, file
// name, comment, header checksum).
std::vector<std::uint8_t> gzip_with_header_fields(std::string_view payload);

// A member holding `count` zero bytes, compressed without ever holding them.
std::vector<std::uint8_t> gzip_zeros(std::size_t count);

std::vector<std::uint8_t> bytes_of(std::string_view text);

}  // namespace measurement_test
