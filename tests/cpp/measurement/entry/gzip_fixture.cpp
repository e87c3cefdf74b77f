// zlib in the tests is used from this file only.
#include "gzip_fixture.h"

#include <zlib.h>

#include <stdexcept>

namespace measurement_test {

namespace {

// Adding 16 to the 15-bit window makes zlib write a gzip wrapper rather than a zlib one.
constexpr int kGzipWindowBits = 15 + 16;

// Compresses one gzip member fed in chunks and collects the bytes in out. header_ and the arrays
// it points to are members because zlib reads them during deflate, after the constructor has
// returned.
class Deflater {
public:
    explicit Deflater(bool header_fields = false) {
        if (deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("deflateInit2");
        }
        // Sets the extra field, name, comment and header CRC before any deflate call, which is
        // when zlib takes a header.
        if (header_fields) {
            header_.extra = extra_;
            header_.extra_len = sizeof extra_;
            header_.name = name_;
            header_.comment = comment_;
            header_.hcrc = 1;
            deflateSetHeader(&z_, &header_);
        }
    }
    ~Deflater() { deflateEnd(&z_); }

    // Compresses `chunk`; `last` ends the member.
    void feed(std::span<const std::uint8_t> chunk, bool last) {
        z_.next_in = const_cast<Bytef*>(chunk.data());
        z_.avail_in = static_cast<uInt>(chunk.size());
        std::uint8_t buffer[1 << 16];
        int status;
        // Drains output 64 KiB at a time. A full buffer may mean more output is pending, and on
        // the last chunk the loop runs on until Z_STREAM_END.
        do {
            z_.next_out = buffer;
            z_.avail_out = sizeof buffer;
            status = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z_.avail_out));
        } while (z_.avail_out == 0 || (last && status != Z_STREAM_END));
    }

    std::vector<std::uint8_t> out;

private:
    z_stream z_{};
    gz_header header_{};
    Bytef extra_[6] = {'A', 'B', 2, 0, 'x', 'y'};
    Bytef name_[8] = "cu.dat";
    Bytef comment_[8] = "a note";
};

}  // namespace

std::vector<std::uint8_t> gzip(std::span<const std::uint8_t> payload) {
    Deflater d;
    d.feed(payload, true);
    return std::move(d.out);
}

std::vector<std::uint8_t> gzip_with_header_fields(std::string_view payload) {
    Deflater d(true);
    const auto bytes = bytes_of(payload);
    d.feed(bytes, true);
    return std::move(d.out);
}

std::vector<std::uint8_t> gzip(std::string_view payload) { return gzip(bytes_of(payload)); }

std::vector<std::uint8_t> gzip_zeros(std::size_t count) {
    Deflater d;
    const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
    // Reuses one 1 MiB zero block. For 2^28 bytes that is 255 non-final feeds and then one full
    // final feed, so the zeros are never held at once.
    while (count > zeros.size()) {
        d.feed(zeros, false);
        count -= zeros.size();
    }
    d.feed(std::span(zeros).first(count), true);
    return std::move(d.out);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace measurement_test
