// libFuzzer harness for the HDF5 reader process's work, run in-process: the
// walk of the container with libhdf5 and the reply it writes, then the
// caller's decoding of that reply into a document. Inputs get the signature
// prepended so the fuzzer spends its time inside the container.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "measurement/hdf5/parse.h"
#include "measurement/hdf5/reply.h"
#include "measurement/hdf5/walk/walk.h"
#include "measurement/json/write.h"

// libhdf5 sizes some buffers from header fields before checking them and
// handles a failed allocation as an error; under the sanitizer such a request
// must fail the same way instead of aborting the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// libhdf5 loses a few blocks on some failed opens of corrupted files
// (inside its metadata cache). Blocks allocated by the library are matched by
// its module, as the fast unwinder stops inside it; the reader's own
// identifiers are released by the library at exit and never show up here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    measurement::hdf5::CollectedReply out;
    if (!measurement::hdf5::walk_container(std::span<const std::uint8_t>(data, size), out)) __builtin_trap();
    auto walk = measurement::hdf5::decode_reply(out.reply);
    // Whatever the container, the reader's own reply is well-formed.
    if (!walk) {
        if (std::string_view(walk.error().message).find("reply is malformed") != std::string_view::npos) {
            __builtin_trap();
        }
        return 0;
    }
    const auto result = measurement::hdf5::document_of(std::move(*walk));
    if (result) {
        const std::string json = measurement::json::document_json(*result);
        if (json.empty()) __builtin_trap();
    }
    return 0;
}
