// libFuzzer harness: any bytes go through the measurement entry, and a
// document that reads is written as JSON; the bytes, as JSON text, also go
// through both paths of the JSON reader, which must agree. HDF5 containers
// have their own harness (libhdf5 itself has known faults on damaged files
// that velmora cannot mend), so inputs that would reach it, plain or
// gzip-compressed, are left to that one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <zlib.h>

#include "measurement/entry/parse_measurement.h"
#include "measurement/json/read.h"
#include "measurement/json/read_fast.h"
#include "measurement/json/write.h"

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'H', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};

// The offsets where the entry looks for the HDF5 signature.
bool has_hdf5_signature(const std::uint8_t* data, std::size_t size) {
    for (std::size_t offset = 0; offset + 8 <= size; offset = offset == 0 ? 512 : offset * 2) {
        if (std::memcmp(data + offset, kSignature, 8) == 0) return true;
    }
    return false;
}

// The entry unwraps one gzip member before it probes for HDF5, so a
// compressed container would reach the HDF5 reader too: look inside.
bool gzip_hides_hdf5(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[0] != 0x1F || data[1] != 0x8B) return false;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    std::vector<std::uint8_t> out(1 << 16);
    std::size_t produced = 0;
    stream.next_in = const_cast<std::uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK && produced < (std::size_t{1} << 28)) {
        if (produced == out.size()) out.resize(out.size() * 2);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
    }
    inflateEnd(&stream);
    return has_hdf5_signature(out.data(), produced);
}

// The JSON reader's fast path and its positioned reader must agree: a value
// from the fast path is the positioned reader's value, bit for bit.
void check_json_paths(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto duplicates : {measurement::json::DuplicateKeys::LastWins, measurement::json::DuplicateKeys::Reject}) {
        const measurement::json::ReadOptions options{duplicates};
        const auto fast = measurement::json::read_valid(text, options);
        if (!fast) continue;
        const auto reference = measurement::json::read_positioned(text, options);
        if (!reference || !measurement::json::identical(*fast, *reference)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_json_paths(data, size);
    if (has_hdf5_signature(data, size) || gzip_hides_hdf5(data, size)) return 0;
    const auto result = measurement::parse_measurement(std::span<const std::uint8_t>(data, size));
    if (result) {
        const std::string json = measurement::json::document_json(*result);
        if (json.empty()) __builtin_trap();
    } else if (result.error().message.empty()) {
        __builtin_trap();  // every failure carries a message
    }
    return 0;
}
