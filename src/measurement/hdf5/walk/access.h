// The container seen as plain records: groups and datasets addressed by their
// object address, links already checked, values already converted. The only
// code that talks to libhdf5 sits behind this interface.
//
// Every object is reached one checked link at a time: hard links by address,
// soft links by resolving their target component by component inside the
// file. External and user-defined links are never followed, and datasets
// whose data lives outside the file (virtual layout, external raw storage)
// are reported instead of read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "measurement/hdf5/walk/attribute_value.h"

namespace measurement::hdf5 {

using Address = std::uint64_t;

// Why a link was not followed.
enum class LinkRefusal { External, UserDefined, Dangling, SoftLinkChain };

enum class MemberKind { Group, Dataset, Other };

struct Member {
    std::string name;  // raw bytes as stored
    MemberKind kind = MemberKind::Other;
    Address address = 0;
};

struct RefusedLink {
    std::string name;  // raw bytes as stored
    LinkRefusal reason = LinkRefusal::Dangling;
};

struct Listing {
    std::vector<Member> members;
    std::vector<RefusedLink> refused;
};

enum class NumericType { F32, F64, I8, I16, I32, I64, U8, U16, U32, U64 };

enum class Storage { InFile, Virtual, External };

// A filter of the dataset's pipeline that this build cannot decode (a
// plugin filter, since plugins are never loaded).
struct MissingFilter {
    unsigned id = 0;
    std::string name;  // as the file names it, valid UTF-8, possibly empty
};

// One filter of a chunked dataset's pipeline as the file describes it.
struct FilterStep {
    unsigned id = 0;
    std::size_t parameter_count = 0;   // as stored; only the first ones are kept
    std::array<unsigned, 8> parameters{};
    std::string name;                  // raw bytes as stored
};

struct DatasetInfo {
    std::vector<std::uint64_t> shape;      // empty for a scalar
    bool null_space = false;               // no elements at all, not even a scalar one
    std::optional<NumericType> type;       // absent: not a supported numeric type
    std::size_t element_size = 0;          // bytes of one stored element
    bool standard_little_endian = false;   // a standard little-endian integer or IEEE type
    Storage storage = Storage::InFile;
    bool contiguous = false;               // stored in one block (in this file)
    bool chunked = false;                  // stored in chunks (in this file)
    std::vector<std::uint64_t> chunk;      // chunk dimensions of a chunked dataset
    std::vector<FilterStep> filters;       // its pipeline, in encoding order
    bool partial_chunks_unfiltered = false;  // edge chunks stored without the pipeline
    std::optional<MissingFilter> missing_filter;
};

struct AccessError {
    // Open: the object itself could not be opened (not its attributes).
    enum class Kind { Library, Open, LinkBudget, AttributeBudget };
    Kind kind = Kind::Library;
    std::string text;  // the library's error text (valid UTF-8)
};

template <class T>
using AccessResult = base::Result<T, AccessError>;

struct Attribute {
    std::string name;  // raw bytes as stored
    AttributeValue value;
};

// An open container. libhdf5 keeps process-wide state and is not safe to
// call from several threads at once: a process opens one container at a time.
class Container {
public:
    // Opens the in-memory image `bytes` in place: the library reads them
    // without copying and never writes them; they must outlive the container.
    static AccessResult<Container> open(std::span<const std::uint8_t> bytes);

    // Starts the library with plugins and error printing off; `open` calls it.
    static bool prepare();

    // Small containers made here, in the older and the newer formats, with
    // the kinds of objects a beamline file holds (groups, attributes,
    // contiguous, compact and compressed datasets, soft and external links),
    // for the reader launcher to walk before it forks any reader; empty when
    // the library cannot make them.
    static std::vector<std::vector<std::uint8_t>> rehearsal_images();

    Container(Container&&) noexcept;
    Container& operator=(Container&&) noexcept;
    ~Container();

    Address root() const;

    // The links of a group, their targets classified. Each listed link costs
    // one unit of `link_budget`; running out fails with Kind::LinkBudget.
    AccessResult<Listing> list(Address group, std::uint64_t& link_budget);

    // The attributes of a group or dataset. Each attribute's name, raw values
    // and a fixed share are charged to `byte_budget` before it is read; running
    // out fails with Kind::AttributeBudget. Attributes of types outside the
    // reported kinds are left out.
    AccessResult<std::vector<Attribute>> attributes(Address object, std::uint64_t& byte_budget);

    // A dataset's shape, type and storage; of one without numeric values
    // (no supported type, or no elements at all) only the first two.
    AccessResult<DatasetInfo> dataset_info(Address dataset);

    // All elements of a numeric dataset as 64-bit floats in storage order;
    // `info` is its description from `dataset_info` and `count` the element
    // count of its shape. For 8-byte integers, `beyond_2_53` reports a value
    // whose magnitude exceeds 2^53.
    AccessResult<std::vector<double>> read(Address dataset, const DatasetInfo& info, std::uint64_t count,
                                           bool& beyond_2_53);

private:
    struct State;
    explicit Container(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace measurement::hdf5
