#include "measurement/entry/parse_measurement.h"

#include <cstddef>
#include <string_view>

#include "measurement/formats/binary.h"
#include "measurement/text/parse.h"
#include "measurement/util/unicode.h"

namespace measurement {

namespace {

// 256 MiB: the most a file may hold (equal is accepted).
constexpr std::size_t kInputLimit = std::size_t{1} << 28;

}  // namespace

ReadResult<Measurement> parse_measurement(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kInputLimit) return fail("Measurement exceeds the 256 MiB input limit");
    if (auto binary = binary::parse(bytes)) return std::move(*binary);
    if (!util::is_valid_utf8(bytes)) return fail("text in legacy encodings is not readable yet");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text::parse(text);
}

}  // namespace measurement
