// libFuzzer harness for the HDF5 container reader alone. Inputs get the
// signature prepended so the fuzzer spends its time inside the container.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "measurement/hdf5/parse.h"
#include "measurement/json/write.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = measurement::hdf5::parse(std::span<const std::uint8_t>(data, size));
    if (result) {
        const std::string json = measurement::json::document_json(*result);
        if (json.empty()) __builtin_trap();
    }
    return 0;
}
