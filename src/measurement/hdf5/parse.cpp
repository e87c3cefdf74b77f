// Walks the group tree depth first (each group before its children, siblings
// in byte order) with an explicit work list, keeps every numeric dataset and
// assembles the scans that pair safely. Fixed limits bound the walk, the
// decoded values and the kept metadata, so hostile or cyclic files end with
// a clear error instead of exhausting time or memory.
#include "measurement/hdf5/parse.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "measurement/hdf5/access.h"
#include "measurement/hdf5/scans.h"
#include "measurement/util/unicode.h"

namespace measurement::hdf5 {

namespace {

constexpr std::size_t kMaxDepth = 32;           // group levels below the root
constexpr std::size_t kMaxGroups = 10'000;      // groups processed per file
constexpr std::uint64_t kValueBudget = std::uint64_t{1} << 25;      // decoded values (256 MiB of f64)
constexpr std::uint64_t kLinkBudget = 1'000'000;                     // links listed per file
constexpr std::uint64_t kMetadataBudget = std::uint64_t{256} << 20;  // bytes of paths and attribute texts
constexpr std::uint64_t kRecordOverhead = 128;  // bytes charged per kept dataset record
constexpr std::uint64_t kEntryOverhead = 64;    // bytes charged per copied map entry
constexpr std::uint64_t kMaxChunks = 65'536;   // chunks one dataset read may touch
constexpr std::uint64_t kExactIntegerLimit = std::uint64_t{1} << 53;

constexpr const char* kTraversalLimit = "HDF5 group traversal limit exceeded (possible link cycle)";
constexpr const char* kValueLimit = "HDF5 numeric arrays exceed the 256 MiB decoded-data limit";
constexpr const char* kLinkLimit = "HDF5 groups list more than 1000000 links; traversal work limit exceeded";
constexpr const char* kMetadataLimit = "HDF5 paths and attribute texts exceed the 256 MiB metadata limit";
constexpr const char* kNoPairs =
    "Numeric detector arrays are retained; this container has no paired one-dimensional scan channels. It "
    "requires axis calibration or detector reduction.";

struct PendingGroup {
    std::string path;
    std::size_t depth = 0;
    Address address = 0;
};

std::string child_path(std::string_view parent, std::string_view name) {
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path.append(parent).push_back('/');
    path.append(name);
    return path;
}

std::string lossy(const std::string& raw) {
    return util::utf8_lossy({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
}

std::string refusal_note(const std::string& path, LinkRefusal reason) {
    switch (reason) {
        case LinkRefusal::External:
            return "HDF5 " + path + ": external link not followed; only objects stored in this file are read.";
        case LinkRefusal::UserDefined:
            return "HDF5 " + path + ": user-defined link not followed; only objects stored in this file are read.";
        case LinkRefusal::Dangling:
            return "HDF5 " + path + ": soft link target not found in this file; link skipped.";
        case LinkRefusal::SoftLinkChain:
            return "HDF5 " + path + ": soft link chain too long; link skipped.";
    }
    return {};
}

std::uint64_t map_cost(const TextMap& map) {
    std::uint64_t cost = 0;
    for (const auto& [key, value] : map) cost += key.size() + value.size() + kEntryOverhead;
    return cost;
}

class Reader {
public:
    explicit Reader(Container container) : container_(std::move(container)) {}

    ReadResult<Measurement> run() {
        document_.format = "hdf5";
        work_.push_back(PendingGroup{"/", 0, container_.root()});
        while (!work_.empty()) {
            PendingGroup group = std::move(work_.back());
            work_.pop_back();
            if (auto done = process_group(group); !done) return base::unexpected(done.error());
            ++groups_processed_;
            // Every pending group will be processed, so fail as soon as the
            // total is known to pass the limit.
            if (groups_processed_ + work_.size() > kMaxGroups) return fail(kTraversalLimit);
        }
        append_instrument_scans(document_.scans, document_.datasets);
        if (document_.datasets.empty()) return fail("HDF5 contains no supported numeric datasets");
        if (document_.scans.empty()) document_.warnings.emplace_back(kNoPairs);
        return std::move(document_);
    }

private:
    bool charge_metadata(std::uint64_t bytes) {
        if (bytes > metadata_left_) return false;
        metadata_left_ -= bytes;
        return true;
    }

    // Appends a measurement note; notes count against the metadata budget
    // like paths, since a file can provoke one per listed link.
    bool note(std::string text) {
        if (!charge_metadata(text.size() + kEntryOverhead)) return false;
        document_.warnings.push_back(std::move(text));
        return true;
    }

    // The attributes of an object as texts; every text is charged before it is built.
    ReadResult<TextMap> attribute_map(const std::string& path, Address address) {
        auto attributes = container_.attributes(address, metadata_left_);
        if (!attributes) {
            if (attributes.error().kind == AccessError::Kind::AttributeBudget) return fail(kMetadataLimit);
            if (attributes.error().kind == AccessError::Kind::Open) {
                return fail("HDF5 " + path + ": " + attributes.error().text);
            }
            return fail("HDF5 " + path + " attributes: " + attributes.error().text);
        }
        TextMap map;
        for (Attribute& attribute : *attributes) {
            if (!charge_metadata(attribute_text_size(attribute.value))) return fail(kMetadataLimit);
            map.insert_or_assign(lossy(attribute.name), attribute_text(attribute.value));
        }
        return map;
    }

    ReadResult<bool> process_group(const PendingGroup& group) {
        if (group.depth > kMaxDepth || groups_processed_ >= kMaxGroups) return fail(kTraversalLimit);
        auto group_attributes = attribute_map(group.path, group.address);
        if (!group_attributes) return base::unexpected(group_attributes.error());

        auto listing = container_.list(group.address, links_left_);
        if (!listing) {
            if (listing.error().kind == AccessError::Kind::LinkBudget) return fail(kLinkLimit);
            if (!note("HDF5 " + group.path + ": cannot enumerate this group (" + listing.error().text +
                      "); other groups and numeric datasets are retained.")) {
                return fail(kMetadataLimit);
            }
            return true;
        }
        struct Named {
            std::string name;
            Address address;
        };
        std::vector<Named> datasets;
        std::vector<Named> subgroups;
        for (Member& member : listing->members) {
            if (member.kind == MemberKind::Dataset) datasets.push_back({lossy(member.name), member.address});
            if (member.kind == MemberKind::Group) subgroups.push_back({lossy(member.name), member.address});
        }
        auto by_name = [](const Named& a, const Named& b) { return a.name < b.name; };
        std::stable_sort(datasets.begin(), datasets.end(), by_name);
        std::stable_sort(subgroups.begin(), subgroups.end(), by_name);
        for (const RefusedLink& link : listing->refused) {
            if (!note(refusal_note(child_path(group.path, lossy(link.name)), link.reason))) return fail(kMetadataLimit);
        }

        LengthGroups lengths;
        for (Named& dataset : datasets) {
            if (auto kept = read_dataset(child_path(group.path, dataset.name), dataset.name, dataset.address, lengths);
                !kept) {
                return base::unexpected(kept.error());
            }
        }
        for (const auto& [length, channels] : lengths) {
            if (channels.size() >= 2 && !charge_metadata(map_cost(*group_attributes))) return fail(kMetadataLimit);
        }
        append_length_group_scans(document_.scans, group.path, lengths, *group_attributes);

        for (auto it = subgroups.rbegin(); it != subgroups.rend(); ++it) {
            work_.push_back(PendingGroup{child_path(group.path, it->name), group.depth + 1, it->address});
        }
        return true;
    }

    ReadResult<bool> read_dataset(std::string path, const std::string& name, Address address, LengthGroups& lengths) {
        if (silently_skipped_.contains(address)) return true;
        auto info = container_.dataset_info(address);
        if (!info) return fail("HDF5 " + path + ": " + info.error().text);
        if (!info->type || info->null_space) {
            silently_skipped_.insert(address);
            return true;
        }
        if (info->storage != Storage::InFile) {
            const char* what = info->storage == Storage::Virtual ? ": virtual dataset skipped"
                                                                 : ": dataset with external raw storage skipped";
            if (!note("HDF5 " + path + what + "; only data stored in this file is read.")) return fail(kMetadataLimit);
            return true;
        }

        std::uint64_t count = 1;
        for (const std::uint64_t dim : info->shape) {
            if (dim != 0 && count > UINT64_MAX / dim) return fail("HDF5 " + path + ": dimensions overflow");
            count *= dim;
        }
        if (values_left_ < count) return fail(kValueLimit);
        values_left_ -= count;
        // The library decodes a whole chunk at a time, whatever the dataset's size.
        std::uint64_t chunk_values = 1;
        for (const std::uint64_t dim : info->chunk) {
            if (dim != 0 && chunk_values > kValueBudget / dim) return fail("HDF5 " + path + ": " + kChunkLimit);
            chunk_values *= dim;
        }
        if (chunk_values > kValueBudget) return fail("HDF5 " + path + ": " + kChunkLimit);
        // The library also keeps a few kilobytes of bookkeeping for every chunk
        // a read touches, so tiny chunks over a long extent would cost far more
        // memory than the values. With count > 0 every extent is within the
        // value budget, so neither sum nor product can overflow.
        if (count > 0 && info->chunk.size() == info->shape.size()) {
            std::uint64_t chunks = 1;
            for (std::size_t i = 0; i < info->shape.size(); ++i) {
                if (info->chunk[i] != 0) chunks *= (info->shape[i] + info->chunk[i] - 1) / info->chunk[i];
            }
            if (chunks > kMaxChunks) return fail("HDF5 " + path + ": " + kChunkCountLimit);
        }

        bool beyond_2_53 = false;
        auto values = container_.read(address, *info->type, count, beyond_2_53);
        if (!values) return fail("HDF5 " + path + ": " + values.error().text);
        if (values->size() != count) return fail("HDF5 " + path + ": decoded values disagree with dimensions");
        if (beyond_2_53 && !note("HDF5 " + path +
                                 ": integers beyond 2^53 may lose precision in f64 arrays; original file bytes remain "
                                 "the exact source.")) {
            return fail(kMetadataLimit);
        }

        auto attributes = attribute_map(path, address);
        if (!attributes) return base::unexpected(attributes.error());
        if (!charge_metadata(path.size() + kRecordOverhead + 8 * info->shape.size())) return fail(kMetadataLimit);

        if (info->shape.size() == 1 && count >= 2) {
            lengths[count].push_back(Channel{name, units_of(*attributes), *values});
        }
        MeasurementDataset record;
        record.path = std::move(path);
        record.shape.assign(info->shape.begin(), info->shape.end());
        record.values = std::move(*values);
        record.attributes = std::move(*attributes);
        document_.datasets.push_back(std::move(record));
        return true;
    }

    static constexpr const char* kChunkLimit = "chunk size exceeds the 256 MiB decoded-data limit";
    static constexpr const char* kChunkCountLimit = "chunk count exceeds the 65536-chunk limit";

    Container container_;
    Measurement document_;
    std::vector<PendingGroup> work_;
    std::unordered_set<Address> silently_skipped_;  // datasets without numeric values
    std::size_t groups_processed_ = 0;
    std::uint64_t values_left_ = kValueBudget;
    std::uint64_t links_left_ = kLinkBudget;
    std::uint64_t metadata_left_ = kMetadataBudget;
};

}  // namespace

ReadResult<Measurement> parse(std::span<const std::uint8_t> bytes) {
    auto container = Container::open(bytes);
    if (!container) return fail("HDF5: " + container.error().text);
    return Reader(std::move(*container)).run();
}

}  // namespace measurement::hdf5
