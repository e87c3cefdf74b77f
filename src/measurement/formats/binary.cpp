// Recognition of the legacy binary formats from their first bytes.
#include "measurement/formats/binary.h"

#include <algorithm>
#include <string_view>

#include "measurement/formats/ssrl_binary.h"
#include "measurement/formats/x10c.h"
#include "measurement/formats/x15b.h"

namespace measurement::binary {

namespace {

// An SSRL file has a zero byte among its first 80; one without is left to
// the text readers.
constexpr std::size_t kSsrlZeroWindow = 80;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::int32_t le_int32(std::span<const std::uint8_t> bytes) {
    const std::uint32_t bits = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                               std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(bits);
}

bool is_ssrl_binary(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSsrlZeroWindow || !as_text(bytes).starts_with("SSRL")) return false;
    const auto window = bytes.first(kSsrlZeroWindow);
    return std::find(window.begin(), window.end(), std::uint8_t{0}) != window.end();
}

bool is_x10c(std::span<const std::uint8_t> bytes) {
    // Holding the marker implies the minimum length of ten bytes.
    const std::string_view text = as_text(bytes);
    return text.starts_with(kX10cSignature) && text.find(kX10cDataStart) != std::string_view::npos;
}

}  // namespace

std::optional<ReadResult<Measurement>> parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return std::nullopt;
    if (le_int32(bytes) == static_cast<std::int32_t>(kX15bHeaderBytes)) return read_x15b(bytes);
    if (is_ssrl_binary(bytes)) return read_ssrl_binary(bytes);
    if (is_x10c(bytes)) return read_x10c(bytes);
    return std::nullopt;
}

}  // namespace measurement::binary
