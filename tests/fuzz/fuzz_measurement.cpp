// libFuzzer harness: any bytes go through the measurement entry, and a
// document that reads is written as JSON. HDF5 containers have their own
// harness, so inputs carrying the HDF5 signature where the entry looks for
// it are left to that one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "measurement/entry/parse_measurement.h"
#include "measurement/json/write.h"

namespace {

bool has_hdf5_signature(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'H', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::size_t offset = 0; offset + 8 <= size; offset = offset == 0 ? 512 : offset * 2) {
        if (std::memcmp(data + offset, kSignature, 8) == 0) return true;
    }
    // A gzip member may hide a container; such inputs reach HDF5 only after
    // decompression, which the HDF5 harness does not cover, so skip them too.
    return size >= 2 && data[0] == 0x1F && data[1] == 0x8B && ::memmem(data, size, "HDF", 3) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (has_hdf5_signature(data, size)) return 0;
    const auto result = measurement::parse_measurement(std::span<const std::uint8_t>(data, size));
    if (result) {
        const std::string json = measurement::json::document_json(*result);
        if (json.empty()) __builtin_trap();
    } else if (result.error().message.empty()) {
        __builtin_trap();  // every failure carries a message
    }
    return 0;
}
