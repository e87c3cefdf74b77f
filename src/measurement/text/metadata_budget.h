// The bookkeeping budget of a text scan's metadata: the "key: value" pairs
// of its header and the comment lists kept beside its rows. Their text is
// rebuilt from lines that cost the input a few bytes each (a map entry per
// header line, about eight bytes of list per comment line), so it is capped
// on its own, as every other decoding step is, before it is allocated.
#pragma once

#include <cstddef>
#include <string_view>

namespace measurement::text {

// Bytes of header and comment metadata one scan may keep (256 MiB).
inline constexpr std::size_t kMetadataBudget = std::size_t{1} << 28;
// Bytes charged per header entry beyond its key and value: the map node and
// the two strings that hold them.
inline constexpr std::size_t kMetadataEntryBytes = 64;
// Follows the format name: "text: header and comment metadata exceed ...".
inline constexpr std::string_view kMetadataLimitMessage = ": header and comment metadata exceed the 256 MiB limit";

class MetadataBudget {
public:
    explicit MetadataBudget(std::size_t limit = kMetadataBudget) : left_(limit) {}

    // Takes `bytes` from what is left; false (and nothing taken) when they
    // do not fit.
    bool charge(std::size_t bytes) {
        if (bytes > left_) return false;
        left_ -= bytes;
        return true;
    }
    std::size_t left() const { return left_; }

private:
    std::size_t left_;
};

}  // namespace measurement::text
