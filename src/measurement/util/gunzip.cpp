#include "measurement/util/gunzip.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <string>

namespace measurement::util {

namespace {

// gzip member layout (RFC 1952): 10 header bytes, flags at offset 3, and an
// 8-byte trailer whose last 4 bytes hold the payload length modulo 2^32.
constexpr std::size_t kHeaderBytes = 10;
constexpr std::size_t kTrailerBytes = 8;
constexpr std::size_t kFlagsOffset = 3;
constexpr std::uint8_t kHeaderCrcFlag = 0x02;

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The payload length the trailer announces, when the bytes end with the
// member's trailer; a guess only (trailing data makes it meaningless).
std::size_t announced_size(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes + kTrailerBytes) return 0;
    const std::uint8_t* t = bytes.data() + bytes.size() - 4;
    return std::size_t{t[0]} | std::size_t{t[1]} << 8 | std::size_t{t[2]} << 16 | std::size_t{t[3]} << 24;
}

enum class Outcome { Done, TooSmall, Declined };

// One attempt into a buffer of `room` bytes.
Outcome attempt(libdeflate_decompressor* d, std::span<const std::uint8_t> bytes, std::size_t room,
                ByteBuffer& out, std::size_t& consumed, std::size_t& produced) {
    if (!out.resize(room)) return Outcome::Declined;
    const libdeflate_result status = libdeflate_gzip_decompress_ex(d, bytes.data(), bytes.size(), out.data(), room,
                                                                   &consumed, &produced);
    if (status == LIBDEFLATE_SUCCESS) return Outcome::Done;
    if (status == LIBDEFLATE_INSUFFICIENT_SPACE) return Outcome::TooSmall;
    return Outcome::Declined;
}

}  // namespace

ReadResult<ByteBuffer> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit) {
    // libdeflate skips a header checksum without checking it; zlib checks.
    const bool header_crc = bytes.size() > kFlagsOffset && (bytes[kFlagsOffset] & kHeaderCrcFlag) != 0;
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    if (header_crc || !d) return gunzip_stepwise(bytes, limit);

    const std::size_t cap = limit + 1;  // one byte beyond the limit proves the excess
    ByteBuffer out;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    // First the announced size (exact for a well-formed single member), then
    // the whole budget, which costs address space only until it is written.
    const std::size_t first = std::min(cap, std::max<std::size_t>(announced_size(bytes), 1));
    Outcome outcome = attempt(d.get(), bytes, first, out, consumed, produced);
    if (outcome == Outcome::TooSmall && first < cap) outcome = attempt(d.get(), bytes, cap, out, consumed, produced);
    // Valid deflate data past the budget: the stepwise decoder would stop
    // at the same byte, so its verdict is given without decoding it again.
    if (outcome == Outcome::TooSmall || (outcome == Outcome::Done && produced > limit)) {
        return base::unexpected(ReadError(std::string(kGzipExpansionMessage)));
    }
    if (outcome != Outcome::Done || consumed != bytes.size()) {
        out = ByteBuffer();
        return gunzip_stepwise(bytes, limit);
    }
    out.resize(produced);  // shrinking keeps the contents
    return out;
}

struct ZlibBlockDecoder::State {
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor{libdeflate_alloc_decompressor()};
};

ZlibBlockDecoder::ZlibBlockDecoder() : state_(std::make_unique<State>()) {}
ZlibBlockDecoder::~ZlibBlockDecoder() = default;

ZlibBlockDecoder::Status ZlibBlockDecoder::decode(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out,
                                                  std::size_t& produced) {
    if (!state_->decompressor) return Status::Invalid;
    std::size_t consumed = 0;
    std::size_t written = 0;
    const libdeflate_result status = libdeflate_zlib_decompress_ex(
        state_->decompressor.get(), stream.data(), stream.size(), out.data(), out.size(), &consumed, &written);
    if (status == LIBDEFLATE_INSUFFICIENT_SPACE) return Status::OutOfRoom;
    if (status != LIBDEFLATE_SUCCESS) return Status::Invalid;
    produced = written;
    return Status::Done;
}

}  // namespace measurement::util
