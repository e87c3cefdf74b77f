// zlib, used from this module only: unwrapping the one gzip member of a
// measurement file when the whole-buffer decoder declines, and writing the
// zlib streams (RFC 1950) of a container's compressed blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "measurement/model/read_error.h"

namespace measurement::util {

// The most bytes `zlib_compress` can write for `size` input bytes.
std::size_t zlib_compress_bound(std::size_t size);

// Compresses `input` at `level` (0-9) as one zlib stream into `out`; the
// stream's size, or nothing when it does not fit or zlib fails.
std::optional<std::size_t> zlib_compress(std::span<const std::uint8_t> input, int level, std::span<std::uint8_t> out);

// Bytes from malloc, so that growing them can use realloc (which on large
// blocks remaps pages instead of holding old and new buffers at once).
class ByteBuffer {
public:
    std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }

    // False when memory runs out; the contents up to the old size are kept.
    bool resize(std::size_t size);
    std::uint8_t* data() { return data_.get(); }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t size_ = 0;
};

// The failure of an output past the limit.
inline constexpr std::string_view kGzipExpansionMessage = "Measurement exceeds the 256 MiB gzip expansion limit";

// True when the bytes begin with the gzip magic 1F 8B.
bool is_gzip(std::span<const std::uint8_t> bytes);

// The payload of the single gzip member that `bytes` must consist of, at most
// `limit` bytes of it, decoded by zlib in steps. Failures: "Invalid gzip
// container: {}" with the decompressor's text (or "truncated gzip member"),
// "Measurement exceeds the 256 MiB gzip expansion limit" once more than
// `limit` bytes come out, and the trailing-data message when anything
// follows the member. `bytes` is at most the input limit long (zlib counts
// input in 32 bits). The output buffer grows as output arrives and never
// holds more than limit + 1 bytes. This is the reference and the fallback
// of the whole-buffer `gunzip` (gunzip.h), which names no faults itself.
ReadResult<ByteBuffer> gunzip_stepwise(std::span<const std::uint8_t> bytes, std::size_t limit);

}  // namespace measurement::util
