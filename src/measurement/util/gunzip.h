// Whole-buffer deflate decoding (libdeflate, used from this module only):
// the one gzip member of a measurement file, and the zlib streams (RFC 1950)
// of a container's compressed blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Decodes zlib streams, each in one call into a buffer the caller sized; the
// decoder's tables are kept from one stream to the next.
class ZlibBlockDecoder {
public:
    enum class Status { Done, OutOfRoom, Invalid };

    ZlibBlockDecoder();
    ~ZlibBlockDecoder();
    ZlibBlockDecoder(const ZlibBlockDecoder&) = delete;
    ZlibBlockDecoder& operator=(const ZlibBlockDecoder&) = delete;

    // Decodes `stream` into `out`, setting `produced` on success. Bytes after
    // the stream's end are ignored. OutOfRoom: the stream holds more than
    // `out` (nothing past `out` is written); Invalid: damaged or truncated
    // data, a failed checksum, or no memory for the decoder.
    Status decode(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out, std::size_t& produced);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace measurement::util
