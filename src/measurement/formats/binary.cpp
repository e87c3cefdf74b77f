#include "measurement/formats/binary.h"

namespace measurement::binary {

std::optional<ReadResult<Measurement>> parse(std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace measurement::binary
