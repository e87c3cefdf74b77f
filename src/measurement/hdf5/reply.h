// The reply of the HDF5 reader process: what its walk of a container found,
// in a compact binary form of our own.
//
// A reply is a header (the magic bytes and the format version) and a run of
// records, each a one-byte tag, a 64-bit payload length and the payload;
// integers are little-endian, doubles their raw IEEE bits, so values arrive
// bit for bit (NaN payloads and signed zeros included). Strings and lists
// carry their own lengths. The last record is either `End` or `Failure`.
//
// A `Values` block is sent once per dataset object and referenced by index
// from every `Dataset` record of a link to that object; a `Dataset` belongs
// to the last `Group` before it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::hdf5 {

static_assert(std::endian::native == std::endian::little, "the reply format is written in native order");

inline constexpr std::string_view kReplyMagic = "vmh5";
inline constexpr std::uint32_t kReplyVersion = 1;
// What the reply's pipe holds. The reader writes in batches of this size, so
// a reply that fits goes out in one write and the caller wakes once for it.
inline constexpr std::size_t kReplyBatchBytes = std::size_t{1} << 20;
// A reader with an outbox (see launcher_protocol.h) writes the reply there
// as far as it fits, and says on its pipe how far it has got: counts of the
// reply's bytes in the outbox so far (native-order uint64s, none smaller
// than the one before), one after each kOutboxProgressBytes, so that the
// caller copies the reply out while the reader still works. The last count
// has kOutboxLastCount set (it is 0 without an outbox); the rest of the
// reply, if any, follows it on the pipe.
inline constexpr std::size_t kOutboxCountBytes = sizeof(std::uint64_t);
inline constexpr std::uint64_t kOutboxLastCount = std::uint64_t{1} << 63;
inline constexpr std::size_t kOutboxProgressBytes = std::size_t{128} << 10;
// The decoded values one walk may keep (256 MiB of f64), charged for every
// dataset record: a block that several records name counts once for each,
// since the document holds a copy of it for each. The walk stops short of
// it; the caller refuses a reply whose records pass it.
inline constexpr std::uint64_t kValueBudget = std::uint64_t{1} << 25;

enum class ReplyTag : std::uint8_t {
    Values = 'V',
    Group = 'G',
    Dataset = 'D',
    Note = 'N',
    End = 'E',
    Failure = 'F',
};

struct WalkGroup {
    std::string path;
    TextMap attributes;
    std::size_t datasets = 0;  // the records that follow it in `Walk::datasets`
};

struct WalkDataset {
    std::string path;
    std::string name;  // the link name within its group
    std::vector<std::size_t> shape;
    std::size_t values = 0;  // index into `Walk::values`
    TextMap attributes;
};

// A decoded reply of a finished walk.
struct Walk {
    std::vector<std::vector<double>> values;
    std::vector<WalkGroup> groups;        // in walk order
    std::vector<WalkDataset> datasets;    // in walk order, each group's run together
    std::vector<std::string> notes;       // measurement warnings, in walk order
};

// Where the records of a reply go, in order; `write` reports whether all of
// the bytes were taken.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    // Called once the last record is written, while the walk still holds the
    // container: a sink that batches its bytes sends the rest here, so the
    // reply is complete before the library's teardown of the container.
    virtual bool finish() { return true; }
};

// A reply kept whole in memory, for a walk decoded in the same process
// (tests, benchmarks, the fuzz harness).
class CollectedReply final : public ReplySink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        reply.insert(reply.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::vector<std::uint8_t> reply;
};

// Writes the records of one reply; the header goes out with the first record.
// After a failed write every further call fails too.
class ReplyWriter {
public:
    explicit ReplyWriter(ReplySink& sink) : sink_(sink) {}

    bool values(std::span<const double> values);
    bool group(std::string_view path, const TextMap& attributes);
    bool dataset(std::string_view path, std::string_view name, std::span<const std::uint64_t> shape,
                 std::uint64_t values_index, const TextMap& attributes);
    bool note(std::string_view text);
    bool end();
    bool failure(std::string_view message);

private:
    bool record(ReplyTag tag, std::span<const std::uint8_t> payload);
    bool send(std::span<const std::uint8_t> bytes);

    ReplySink& sink_;
    bool started_ = false;
    bool broken_ = false;
    std::vector<std::uint8_t> scratch_;
};

// Decodes a reply as its bytes arrive, so that little is left to decode
// once the last of them is in. Every length is checked against the bytes
// received before anything is built from it.
class ReplyDecoder {
public:
    // Decodes the records that `received`, the reply's bytes so far (each
    // call's a prefix of the next one's), holds whole and that are not
    // decoded yet. Once the reply is found malformed, only the records'
    // bounds are followed.
    void feed(std::span<const std::uint8_t> received);
    // True when what was fed ends exactly after an end or failure record:
    // the reader writes nothing after it, so its exit need not be awaited.
    bool ended(std::span<const std::uint8_t> received) const;
    // The walk of the whole reply `reply`, of which what was fed is a prefix;
    // a reply that ends in `Failure` gives that failure's message.
    ReadResult<Walk> finish(std::span<const std::uint8_t> reply);

private:
    Walk walk_;
    std::size_t next_ = 0;  // where the next record starts; 0 before the magic is checked
    std::uint64_t values_left_ = kValueBudget;  // of the values the dataset records so far name
    bool malformed_ = false;
};

// Decodes a whole reply (see ReplyDecoder).
ReadResult<Walk> decode_reply(std::span<const std::uint8_t> reply);

}  // namespace measurement::hdf5
