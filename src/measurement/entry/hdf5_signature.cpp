/*
 * Detects an HDF5 file by finding the eight-byte signature at offset 0, or at 512 or a larger
 * power-of-two offset where a superblock can follow a user block.
 */
#include "measurement/entry/hdf5_signature.h"

#include <algorithm>
#include <array>

namespace measurement::entry {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x48, 0x44, 0x46, 0x0D, 0x0A, 0x1A, 0x0A};
// A user block before the superblock is 512 bytes or a larger power of two.
constexpr std::size_t kFirstUserBlockOffset = 512;

// Callers must make sure that eight bytes exist from `offset` onward.
bool signature_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::equal(kSignature.begin(), kSignature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

bool has_hdf5_signature(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n >= kSignature.size() && signature_at(bytes, 0)) return true;
    // The check `offset <= n` keeps `n - offset` from wrapping around. For example, with n = 1500
    // the offsets 512 and 1024 are tried, and 2048 ends the loop.
    for (std::size_t offset = kFirstUserBlockOffset; offset <= n && n - offset >= kSignature.size(); offset *= 2) {
        if (signature_at(bytes, offset)) return true;
    }
    return false;
}

}  // namespace measurement::entry
