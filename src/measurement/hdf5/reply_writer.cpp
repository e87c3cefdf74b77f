/*
 * Encodes a walk's records in the reply format: each public method lays its payload out in the
 * reused `scratch_` buffer (or points at caller bytes directly), and `record` puts the tag and
 * 64-bit length in front, adding the magic and version before the first record only. Everything
 * reaches the sink through `send`; once the sink refuses bytes, `broken_` stays set and every
 * later call fails without writing, so a cut-off reply never gains further records.
 */
#include <cstring>

#include "measurement/hdf5/reply.h"

namespace measurement::hdf5 {

namespace {

// Copied in native order, which reply.h asserts is little-endian, so these are the format's
// little-endian bytes.
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);
    out.insert(out.end(), bytes, bytes + sizeof bytes);
}

void put_string(std::vector<std::uint8_t>& out, std::string_view text) {
    put_u64(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

void put_map(std::vector<std::uint8_t>& out, const TextMap& map) {
    put_u64(out, map.size());
    for (const auto& [key, value] : map) {
        put_string(out, key);
        put_string(out, value);
    }
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool ReplyWriter::send(std::span<const std::uint8_t> bytes) {
    if (broken_) return false;
    if (!sink_.write(bytes)) broken_ = true;
    return !broken_;
}

bool ReplyWriter::record(ReplyTag tag, std::span<const std::uint8_t> payload) {
    // Room for the 8-byte header plus the 9-byte record head; the first record sends 17 bytes
    // here, every later one 9.
    std::uint8_t head[4 + 4 + 1 + 8];
    std::size_t used = 0;
    if (!started_) {
        std::memcpy(head, kReplyMagic.data(), 4);
        std::memcpy(head + 4, &kReplyVersion, 4);
        used = 8;
        started_ = true;
    }
    head[used++] = static_cast<std::uint8_t>(tag);
    const std::uint64_t length = payload.size();
    std::memcpy(head + used, &length, 8);
    used += 8;
    // Head and payload go as two writes; if the head fails the payload is never sent, and an empty
    // payload such as `End` sends the head alone.
    return send({head, used}) && (payload.empty() || send(payload));
}

bool ReplyWriter::values(std::span<const double> values) {
    // Raw IEEE bits, so NaN payloads and signed zeros arrive unchanged; three values make a
    // 24-byte payload.
    return record(ReplyTag::Values, {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()});
}

bool ReplyWriter::group(std::string_view path, const TextMap& attributes) {
    scratch_.clear();
    put_string(scratch_, path);
    put_map(scratch_, attributes);
    return record(ReplyTag::Group, scratch_);
}

// The field order here (path, name, rank, dimensions, values index, attributes) must match the
// decoder's `Dataset` case exactly.
bool ReplyWriter::dataset(std::string_view path, std::string_view name, std::span<const std::uint64_t> shape,
                          std::uint64_t values_index, const TextMap& attributes) {
    scratch_.clear();
    put_string(scratch_, path);
    put_string(scratch_, name);
    put_u64(scratch_, shape.size());
    for (const std::uint64_t dim : shape) put_u64(scratch_, dim);
    put_u64(scratch_, values_index);
    put_map(scratch_, attributes);
    return record(ReplyTag::Dataset, scratch_);
}

bool ReplyWriter::note(std::string_view text) { return record(ReplyTag::Note, bytes_of(text)); }

bool ReplyWriter::end() { return record(ReplyTag::End, {}); }

bool ReplyWriter::failure(std::string_view message) { return record(ReplyTag::Failure, bytes_of(message)); }

}  // namespace measurement::hdf5
