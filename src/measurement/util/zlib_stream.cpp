/*
 * Wraps zlib for three jobs: compressing into storage the caller sized, resizing a realloc-backed
 * byte buffer, and decoding one gzip member stepwise. Inflater owns the z_stream and calls
 * inflateEnd only when initialisation succeeded. The stepwise decoder doubles its output from 64
 * KiB up to one byte past the limit. It reports zlib's own message, a truncated member, an output
 * past the limit, or bytes after the member, each as a ReadError.
 */
#include "measurement/util/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

namespace measurement::util {

namespace {

class Inflater {
public:
    explicit Inflater(int window_bits) { ok_ = inflateInit2(&stream_, window_bits) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

std::size_t zlib_compress_bound(std::size_t size) {
    // compressBound takes a uLong, so a size beyond ULONG_MAX gives SIZE_MAX, a bound no
    // allocation can meet.
    return size > ULONG_MAX ? SIZE_MAX : static_cast<std::size_t>(compressBound(static_cast<uLong>(size)));
}

std::optional<std::size_t> zlib_compress(std::span<const std::uint8_t> input, int level,
                                         std::span<std::uint8_t> out) {
    // `written` goes in as the room in `out` and comes back as the compressed length; output that
    // does not fit makes compress2 fail, which gives nullopt.
    uLongf written = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &written, input.data(), static_cast<uLong>(input.size()), level) != Z_OK) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(written);
}

// --- one gzip member ---------------------------------------------------------

namespace {

// zlib window bits for a gzip wrapper only (no zlib or raw deflate).
constexpr int kGzipOnlyWindowBits = 15 + 16;
// First output buffer; it then doubles as output arrives.
constexpr std::size_t kInitialOutput = std::size_t{64} << 10;

ReadError container_error(const char* detail) {
    return ReadError(std::string("Invalid gzip container: ") + detail);
}

}  // namespace

bool is_gzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

bool ByteBuffer::resize(std::size_t size) {
    if (size == size_) return true;
    // realloc of zero bytes is implementation-defined, so at least one byte is requested.
    void* grown = std::realloc(data_.get(), size == 0 ? 1 : size);
    if (grown == nullptr) {
        if (size > size_) return false;
        size_ = size;  // a shrink that could not move keeps the larger block
        return true;
    }
    // realloc has already freed or reused the old block, so it is released from the owner first; a
    // plain reset would free it a second time.
    data_.release();
    data_.reset(static_cast<std::uint8_t*>(grown));
    size_ = size;
    return true;
}

ReadResult<ByteBuffer> gunzip_stepwise(std::span<const std::uint8_t> bytes, std::size_t limit) {
    Inflater inflater(kGzipOnlyWindowBits);
    if (!inflater.ok()) return base::unexpected(container_error(zError(Z_MEM_ERROR)));
    z_stream& z = inflater.stream();
    z.next_in = const_cast<Bytef*>(bytes.data());  // zlib reads only
    z.avail_in = static_cast<uInt>(bytes.size());

    const std::size_t cap = limit + 1;  // one byte beyond the limit proves the excess
    ByteBuffer out;
    std::size_t produced = 0;
    for (;;) {
        // A full buffer grows to 64 KiB, then doubles, capped at `cap`; for example, limit 100 KiB
        // gives 65536 and then 102401 bytes. A full buffer already at `cap` means the output
        // exceeds the limit.
        if (produced == out.size()) {
            if (out.size() == cap) {
                return base::unexpected(ReadError(std::string(kGzipExpansionMessage)));
            }
            if (!out.resize(std::min(cap, std::max(kInitialOutput, out.size() * 2)))) {
                return base::unexpected(container_error(zError(Z_MEM_ERROR)));
            }
        }
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(out.size() - produced);
        const int status = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        if (status == Z_STREAM_END) break;
        if (status == Z_OK) continue;
        // With no room left, zlib only needs a larger buffer and the loop grows it. With room
        // left, the input ended before the member did.
        if (status == Z_BUF_ERROR && z.avail_out == 0) continue;  // needs more room
        if (status == Z_BUF_ERROR) return base::unexpected(container_error(z.msg ? z.msg : "truncated gzip member"));
        return base::unexpected(container_error(z.msg ? z.msg : zError(status)));
    }
    // The stream can end exactly filling `cap`, that is limit + 1 bytes, which still counts as too
    // large.
    if (produced > limit) return base::unexpected(ReadError(std::string(kGzipExpansionMessage)));
    // Input left over after Z_STREAM_END means bytes follow the single member.
    if (z.avail_in != 0) {
        return base::unexpected(container_error(
            "trailing data or additional gzip members; supply one measurement per container"));
    }
    out.resize(produced);  // shrinking keeps the contents
    return out;
}

}  // namespace measurement::util
