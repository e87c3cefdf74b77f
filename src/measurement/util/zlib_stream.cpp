#include "measurement/util/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace measurement::util {

namespace {

class Inflater {
public:
    Inflater() { ok_ = inflateInit(&stream_) == Z_OK; }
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

bool zlib_output_within(std::span<const std::uint8_t> input, std::size_t limit) {
    Inflater inflater;
    if (!inflater.ok()) return false;
    z_stream& z = inflater.stream();
    std::array<std::uint8_t, 1 << 15> scratch;
    std::size_t produced = 0;
    std::size_t consumed = 0;
    for (;;) {
        const std::size_t in_chunk = std::min<std::size_t>(input.size() - consumed, UINT_MAX);
        z.next_in = const_cast<Bytef*>(input.data() + consumed);
        z.avail_in = static_cast<uInt>(in_chunk);
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        consumed += in_chunk - z.avail_in;
        produced += scratch.size() - z.avail_out;
        if (produced > limit) return false;
        if (status != Z_OK) return true;              // the end, or an error the decoder will report
        if (z.avail_out != 0 && consumed == input.size()) return true;  // truncated: nothing more can come
    }
}

}  // namespace measurement::util
