// The parent's side of the reply: nothing in it is trusted. Every length is
// checked against the bytes still unread before a buffer is sized from it,
// so a damaged or hostile reply costs at most its own size; and its dataset
// records, each of which becomes a copy of the values it names, are charged
// against the walk's value budget, so the document built from a reply costs
// no more than one from an honest walk.
#include <cstring>
#include <optional>

#include "measurement/hdf5/reply.h"
#include "measurement/util/unicode.h"

namespace measurement::hdf5 {

namespace {

constexpr const char* kMalformed = "HDF5: the container could not be read safely: the reader's reply is malformed";

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool done() const { return pos_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - pos_; }

    std::optional<std::uint64_t> u64() {
        if (left() < 8) return std::nullopt;
        std::uint64_t value;
        std::memcpy(&value, bytes_.data() + pos_, 8);
        pos_ += 8;
        return value;
    }
    std::optional<std::uint8_t> u8() {
        if (left() < 1) return std::nullopt;
        return bytes_[pos_++];
    }
    std::optional<std::span<const std::uint8_t>> take(std::uint64_t size) {
        if (size > left()) return std::nullopt;
        const auto part = bytes_.subspan(pos_, static_cast<std::size_t>(size));
        pos_ += static_cast<std::size_t>(size);
        return part;
    }
    // A length-prefixed text, which must be valid UTF-8 like every text of a document.
    std::optional<std::string> text() {
        const auto size = u64();
        if (!size) return std::nullopt;
        const auto raw = take(*size);
        if (!raw || !util::is_valid_utf8(*raw)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(raw->data()), raw->size());
    }
    std::optional<TextMap> map() {
        const auto count = u64();
        // Each entry holds at least its two lengths.
        if (!count || *count > left() / 16) return std::nullopt;
        TextMap map;
        for (std::uint64_t i = 0; i < *count; ++i) {
            auto key = text();
            if (!key) return std::nullopt;
            auto value = text();
            if (!value) return std::nullopt;
            map.insert_or_assign(std::move(*key), std::move(*value));
        }
        return map;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

std::optional<std::uint64_t> element_count(const std::vector<std::size_t>& shape) {
    std::uint64_t count = 1;
    for (const std::size_t dim : shape) {
        if (dim != 0 && count > UINT64_MAX / dim) return std::nullopt;
        count *= dim;
    }
    return count;
}

// False when the record's payload is not exactly one well-formed record of
// its kind, or a dataset record whose values pass the `values_left` of the
// value budget (which it then charges).
bool decode_record(ReplyTag tag, Cursor& in, Walk& walk, std::uint64_t& values_left) {
    switch (tag) {
        case ReplyTag::Values: {
            const auto raw = in.take(in.left());
            if (raw->size() % sizeof(double) != 0) return false;
            std::vector<double> values(raw->size() / sizeof(double));
            if (!values.empty()) std::memcpy(values.data(), raw->data(), raw->size());
            walk.values.push_back(std::move(values));
            return true;
        }
        case ReplyTag::Group: {
            auto path = in.text();
            if (!path) return false;
            auto attributes = in.map();
            if (!attributes || !in.done()) return false;
            walk.groups.push_back(WalkGroup{std::move(*path), std::move(*attributes), 0});
            return true;
        }
        case ReplyTag::Dataset: {
            if (walk.groups.empty()) return false;
            WalkDataset dataset;
            auto path = in.text();
            auto name = path ? in.text() : std::nullopt;
            const auto rank = name ? in.u64() : std::nullopt;
            if (!rank || *rank > in.left() / 8) return false;
            dataset.path = std::move(*path);
            dataset.name = std::move(*name);
            dataset.shape.resize(static_cast<std::size_t>(*rank));
            for (std::size_t& dim : dataset.shape) dim = static_cast<std::size_t>(*in.u64());
            const auto index = in.u64();
            if (!index || *index >= walk.values.size()) return false;
            const auto count = element_count(dataset.shape);
            if (!count || *count != walk.values[static_cast<std::size_t>(*index)].size()) return false;
            // Charged per record, as the walk charges it, however many records share the block.
            if (*count > values_left) return false;
            values_left -= *count;
            dataset.values = static_cast<std::size_t>(*index);
            auto attributes = in.map();
            if (!attributes || !in.done()) return false;
            dataset.attributes = std::move(*attributes);
            walk.datasets.push_back(std::move(dataset));
            ++walk.groups.back().datasets;
            return true;
        }
        case ReplyTag::Note: {
            const auto raw = in.take(in.left());
            if (!util::is_valid_utf8(*raw)) return false;
            walk.notes.emplace_back(reinterpret_cast<const char*>(raw->data()), raw->size());
            return true;
        }
        default:
            return false;
    }
}

constexpr std::size_t kHead = 4 + 4;
constexpr std::size_t kRecordHead = 1 + 8;

struct Record {
    ReplyTag kind;
    std::span<const std::uint8_t> payload;
    bool last() const { return kind == ReplyTag::End || kind == ReplyTag::Failure; }
};

// The record that starts `bytes`, when it is all there.
std::optional<Record> record_at(std::span<const std::uint8_t> bytes) {
    Cursor in(bytes);
    const auto tag = in.u8();
    const auto length = tag ? in.u64() : std::nullopt;
    const auto payload = length ? in.take(*length) : std::nullopt;
    if (!payload) return std::nullopt;
    return Record{static_cast<ReplyTag>(*tag), *payload};
}

}  // namespace

void ReplyDecoder::feed(std::span<const std::uint8_t> received) {
    if (next_ == 0) {
        if (received.size() < kHead) return;
        std::uint32_t number = 0;
        std::memcpy(&number, received.data() + 4, 4);
        malformed_ = std::memcmp(received.data(), kReplyMagic.data(), 4) != 0 || number != kReplyVersion;
        next_ = kHead;
    }
    // The records' bounds are followed even in a malformed reply, to tell
    // when its last record is in.
    while (const auto record = record_at(received.subspan(next_))) {
        const std::size_t end = next_ + kRecordHead + record->payload.size();
        if (record->last()) {
            // Left for `finish` while it may be the last; anything after it is a fault.
            if (end == received.size()) return;
            malformed_ = true;
        } else if (!malformed_) {
            Cursor payload(record->payload);
            malformed_ = !decode_record(record->kind, payload, walk_, values_left_);
        }
        next_ = end;
    }
}

bool ReplyDecoder::ended(std::span<const std::uint8_t> received) const {
    if (next_ == 0 || next_ > received.size()) return false;
    const auto record = record_at(received.subspan(next_));
    return record && record->last() && next_ + kRecordHead + record->payload.size() == received.size();
}

ReadResult<Walk> ReplyDecoder::finish(std::span<const std::uint8_t> reply) {
    feed(reply);
    // What is left must be exactly the last record: an end or a failure.
    if (malformed_ || !ended(reply)) return fail(kMalformed);
    const Record record = *record_at(reply.subspan(next_));
    if (record.kind == ReplyTag::End && record.payload.empty()) return std::move(walk_);
    if (record.kind != ReplyTag::Failure || !util::is_valid_utf8(record.payload)) return fail(kMalformed);
    return fail(std::string(reinterpret_cast<const char*>(record.payload.data()), record.payload.size()));
}

ReadResult<Walk> decode_reply(std::span<const std::uint8_t> reply) { return ReplyDecoder().finish(reply); }

}  // namespace measurement::hdf5
