// Walks the group tree depth first (each group before its children, siblings
// in byte order) with an explicit work list and writes every numeric dataset
// it keeps to the reply; the parent pairs them into scans. Fixed limits bound
// the walk, the decoded values and the kept metadata, so hostile or cyclic
// files end with a clear error instead of exhausting time or memory. A
// dataset the reader cannot or may not decode is skipped with a note.
#include "measurement/hdf5/walk/walk.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "measurement/hdf5/walk/access.h"
#include "measurement/util/unicode.h"

namespace measurement::hdf5 {

namespace {

constexpr std::size_t kMaxDepth = 32;           // group levels below the root
constexpr std::size_t kMaxGroups = 10'000;      // groups processed per file
// The decoded values are bounded by kValueBudget (reply.h), which the caller checks too.
constexpr std::uint64_t kLinkBudget = 1'000'000;                     // links listed per file
constexpr std::uint64_t kMetadataBudget = std::uint64_t{256} << 20;  // bytes of paths and attribute texts
constexpr std::uint64_t kRecordOverhead = 128;  // bytes charged per kept dataset record
constexpr std::uint64_t kEntryOverhead = 64;    // bytes charged per copied map entry
// The library keeps a record for every chunk one read touches, apart from
// the values; tiny chunks over a long extent are bounded by these bytes.
constexpr std::uint64_t kChunkRecordBytes = 1024;
constexpr std::uint64_t kChunkBookkeepingBudget = std::uint64_t{256} << 20;

constexpr const char* kTraversalLimit = "HDF5 group traversal limit exceeded (possible link cycle)";
constexpr const char* kValueLimit = "HDF5 numeric arrays exceed the 256 MiB decoded-data limit";
constexpr const char* kLinkLimit = "HDF5 groups list more than 1000000 links; traversal work limit exceeded";
constexpr const char* kMetadataLimit = "HDF5 paths and attribute texts exceed the 256 MiB metadata limit";
constexpr const char* kNothingNumeric = "HDF5 contains no supported numeric datasets";
constexpr const char* kChunkLimit = "chunk size exceeds the 256 MiB decoded-data limit";
constexpr const char* kChunkBookkeepingLimit = "chunk bookkeeping exceeds the 256 MiB limit";
constexpr const char* kOutOfMemory = "HDF5: the container could not be read within the reader's memory limit";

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

std::string filter_text(const MissingFilter& filter) {
    std::string text = std::to_string(filter.id);
    if (!filter.name.empty()) text += " (" + filter.name + ")";
    return text;
}

std::uint64_t map_cost(const TextMap& map) {
    std::uint64_t cost = 0;
    for (const auto& [key, value] : map) cost += key.size() + value.size() + kEntryOverhead;
    return cost;
}

class Walker {
public:
    Walker(Container container, ReplyWriter& out) : container_(std::move(container)), out_(out) {}

    ReadResult<bool> run() {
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
        // Nothing kept: a file whose only numeric data was skipped fails as
        // it did before datasets could be skipped.
        if (kept_ == 0) return fail(first_skip_ ? *first_skip_ : kNothingNumeric);
        return true;
    }

private:
    bool charge_metadata(std::uint64_t bytes) {
        if (bytes > metadata_left_) return false;
        metadata_left_ -= bytes;
        return true;
    }

    // Appends a measurement note; notes count against the metadata budget
    // like paths, since a file can provoke one per listed link.
    bool note(const std::string& text) {
        if (!charge_metadata(text.size() + kEntryOverhead)) return false;
        out_.note(text);
        return true;
    }

    // Notes a dataset that is left out; the first such reason becomes the
    // failure if nothing at all is kept.
    ReadResult<bool> skip(const std::string& path, const std::string& why, std::string failure) {
        if (!note("HDF5 " + path + ": dataset skipped; " + why)) return fail(kMetadataLimit);
        if (!first_skip_) first_skip_ = std::move(failure);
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

        out_.group(group.path, *group_attributes);
        // Vectors of at least two values by length; the parent pairs them into
        // scans, each of which copies the group's attributes.
        std::map<std::uint64_t, std::size_t> channels;
        for (Named& dataset : datasets) {
            if (auto kept = read_dataset(child_path(group.path, dataset.name), dataset.name, dataset.address, channels);
                !kept) {
                return base::unexpected(kept.error());
            }
        }
        for (const auto& [length, count] : channels) {
            if (count >= 2 && !charge_metadata(map_cost(*group_attributes))) return fail(kMetadataLimit);
        }

        for (auto it = subgroups.rbegin(); it != subgroups.rend(); ++it) {
            work_.push_back(PendingGroup{child_path(group.path, it->name), group.depth + 1, it->address});
        }
        return true;
    }

    ReadResult<bool> read_dataset(std::string path, const std::string& name, Address address,
                                  std::map<std::uint64_t, std::size_t>& channels) {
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
        if (info->missing_filter) {
            const std::string filter = filter_text(*info->missing_filter);
            return skip(path, "its filter " + filter + " is not available.",
                        "HDF5 " + path + ": filter " + filter + " is not available");
        }
        if (values_left_ < count) {
            return skip(path,
                        "its " + std::to_string(count) + " values exceed the " + std::to_string(values_left_) +
                            " left of the " + std::to_string(kValueBudget) + "-value decoded-data budget.",
                        kValueLimit);
        }
        values_left_ -= count;
        // The library decodes a whole chunk at a time, whatever the dataset's size.
        std::uint64_t chunk_values = 1;
        for (const std::uint64_t dim : info->chunk) {
            if (dim != 0 && chunk_values > kValueBudget / dim) return fail("HDF5 " + path + ": " + kChunkLimit);
            chunk_values *= dim;
        }
        if (chunk_values > kValueBudget) return fail("HDF5 " + path + ": " + kChunkLimit);
        // With count > 0 every extent is within the value budget, so neither
        // sum nor product can overflow.
        if (count > 0 && info->chunk.size() == info->shape.size()) {
            std::uint64_t chunks = 1;
            for (std::size_t i = 0; i < info->shape.size(); ++i) {
                if (info->chunk[i] != 0) chunks *= (info->shape[i] + info->chunk[i] - 1) / info->chunk[i];
            }
            if (chunks > kChunkBookkeepingBudget / kChunkRecordBytes) {
                return fail("HDF5 " + path + ": " + kChunkBookkeepingLimit);
            }
        }

        // An object reached through several hard links is decoded once; every
        // link refers to the values sent the first time.
        auto decoded = decoded_.find(address);
        if (decoded == decoded_.end()) {
            bool beyond_2_53 = false;
            auto values = container_.read(address, *info, count, beyond_2_53);
            if (!values) return fail("HDF5 " + path + ": " + values.error().text);
            if (values->size() != count) return fail("HDF5 " + path + ": decoded values disagree with dimensions");
            out_.values(*values);
            decoded = decoded_.emplace(address, Decoded{blocks_sent_++, beyond_2_53}).first;
        }
        if (decoded->second.beyond_2_53 &&
            !note("HDF5 " + path +
                  ": integers beyond 2^53 may lose precision in f64 arrays; original file bytes remain the exact "
                  "source.")) {
            return fail(kMetadataLimit);
        }

        auto attributes = attribute_map(path, address);
        if (!attributes) return base::unexpected(attributes.error());
        if (!charge_metadata(path.size() + kRecordOverhead + 8 * info->shape.size())) return fail(kMetadataLimit);

        if (info->shape.size() == 1 && count >= 2) ++channels[count];
        out_.dataset(path, name, info->shape, decoded->second.block, *attributes);
        ++kept_;
        return true;
    }

    struct Decoded {
        std::uint64_t block = 0;  // index of its values block in the reply
        bool beyond_2_53 = false;
    };

    Container container_;
    ReplyWriter& out_;
    std::vector<PendingGroup> work_;
    std::unordered_set<Address> silently_skipped_;  // datasets without numeric values
    std::unordered_map<Address, Decoded> decoded_;
    std::uint64_t blocks_sent_ = 0;
    std::size_t kept_ = 0;
    std::optional<std::string> first_skip_;
    std::size_t groups_processed_ = 0;
    std::uint64_t values_left_ = kValueBudget;
    std::uint64_t links_left_ = kLinkBudget;
    std::uint64_t metadata_left_ = kMetadataBudget;
};

}  // namespace

bool prepare_library() { return Container::prepare(); }

bool walk_container(std::span<const std::uint8_t> image, ReplySink& out) {
    ReplyWriter writer(out);
    try {
        auto container = Container::open(image);
        if (!container) return writer.failure("HDF5: " + container.error().text) && out.finish();
        // The walker (and the container it holds) outlives the last record:
        // the reply is out before the library closes the file.
        Walker walker(std::move(*container), writer);
        auto walked = walker.run();
        if (!walked) return writer.failure(walked.error().message) && out.finish();
        return writer.end() && out.finish();
    } catch (const std::bad_alloc&) {
        // Only whole records reach the sink, so the failure still ends a well-formed reply.
        return writer.failure(kOutOfMemory) && out.finish();
    }
}

void rehearse(std::span<const std::uint8_t> image) {
    class Nowhere final : public ReplySink {
    public:
        bool write(std::span<const std::uint8_t>) override { return true; }
    } nowhere;
    (void)walk_container(image, nowhere);
}

}  // namespace measurement::hdf5
