// Unwrapping the one gzip member of a measurement file in one call over the
// whole buffer (libdeflate, used from this module only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "measurement/model/read_error.h"
#include "measurement/util/zlib_stream.h"

namespace measurement::util {

// The payload of the single gzip member that `bytes` must consist of, at most
// `limit` bytes of it, with the results and messages of `gunzip_stepwise`:
// whenever the whole-buffer decoder cannot give the answer (a damaged or
// truncated member, a header checksum it would not verify, an output past
// the limit), the stepwise decoder reads the bytes again and names the fault.
ReadResult<ByteBuffer> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit);

}  // namespace measurement::util
