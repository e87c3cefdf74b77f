// The one file that talks to libhdf5. It runs in the reader process, one
// container at a time; the library's automatic error printing is switched
// off on every entry, since the library keeps that setting per thread.
#include "measurement/hdf5/walk/access.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "measurement/hdf5/walk/stored_values.h"
#include "measurement/util/gunzip.h"
#include "measurement/util/unicode.h"
#include "measurement/util/zlib_stream.h"

// The public registration refuses to replace a predefined filter; the
// library's own entry behind it does so (the build pins HDF5 1.14.5, whose
// filter table takes this public class structure as it is).
extern "C" herr_t H5Z_register(const H5Z_class2_t* cls);

namespace measurement::hdf5 {

namespace {

// Soft links are resolved by us, one component at a time; these bound one
// resolution (the library's own default allows 16 soft links per path).
constexpr int kMaxSoftLinks = 16;
constexpr int kMaxResolveSteps = 4096;

// A link or attribute name no file is expected to hold (see Container::list).
constexpr const char* kAbsentName = "\x01velmora: no such link\x01";

std::string lossy(std::string_view text) {
    return util::utf8_lossy({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Owns one identifier of any kind; dropping the last reference closes it.
class Handle {
public:
    Handle() = default;
    explicit Handle(hid_t id) : id_(id) {}
    Handle(Handle&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, H5I_INVALID_HID);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }

private:
    void reset() {
        if (id_ >= 0) H5Idec_ref(id_);
        id_ = H5I_INVALID_HID;
    }
    hid_t id_ = H5I_INVALID_HID;
};

herr_t collect_error(unsigned, const H5E_error2_t* error, void* data) {
    auto& texts = *static_cast<std::vector<std::string>*>(data);
    std::string text = error->desc != nullptr ? error->desc : "";
    if (text.empty()) {
        char buf[256] = {};
        if (H5Eget_msg(error->min_num, nullptr, buf, sizeof buf) > 0) text = buf;
    }
    if (!text.empty()) texts.push_back(std::move(text));
    return 0;
}

// The current error stack as one text: the outermost description, then the
// innermost cause when it differs. Clears the stack.
std::string error_text() {
    std::vector<std::string> texts;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, collect_error, &texts);
    H5Eclear2(H5E_DEFAULT);
    if (texts.empty()) return "unknown library error";
    std::string text = texts.front();
    if (texts.size() > 1 && texts.back() != texts.front()) text += ": " + texts.back();
    return lossy(text);
}

AccessError library_error() { return AccessError{AccessError::Kind::Library, error_text()}; }

base::Unexpected<AccessError> failure() { return base::unexpected(library_error()); }

base::Unexpected<AccessError> failure(AccessError::Kind kind, std::string text) {
    H5Eclear2(H5E_DEFAULT);
    return base::unexpected(AccessError{kind, std::move(text)});
}

void quiet() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

// Objects are reached by their address in the file: the library names them
// by tokens, which in this (the native) file format hold that address.
using LinkInfo = H5L_info2_t;

bool hard_link_address(hid_t file, const LinkInfo& info, haddr_t& address) {
    return H5VLnative_token_to_addr(file, info.u.token, &address) >= 0;
}
hid_t open_by_address(hid_t file, haddr_t address) {
    H5O_token_t token;
    if (H5VLnative_addr_to_token(file, address, &token) < 0) return H5I_INVALID_HID;
    return H5Oopen_by_token(file, token);
}
herr_t link_info(hid_t group, const char* name, LinkInfo* info, hid_t access) {
    return H5Lget_info2(group, name, info, access);
}
herr_t iterate_links(hid_t group, hsize_t* position, herr_t (*visit)(hid_t, const char*, const LinkInfo*, void*),
                     void* data) {
    return H5Literate2(group, H5_INDEX_NAME, H5_ITER_NATIVE, position, visit, data);
}
bool root_address(hid_t file, hid_t access, haddr_t& address) {
    H5O_info2_t info;
    return H5Oget_info_by_name3(file, "/", &info, H5O_INFO_BASIC, access) >= 0 &&
           H5VLnative_token_to_addr(file, info.token, &address) >= 0;
}
herr_t reclaim(hid_t type, hid_t space, void* buffer) { return H5Treclaim(type, space, H5P_DEFAULT, buffer); }

// Room for the header a preceding filter adds to a chunk's decoded size.
constexpr std::size_t kChunkSlack = std::size_t{1} << 16;

// The parameters n-bit stores for a number (an integer or floating-point
// type), eight of them: their count, a flag that nothing is packed, the
// chunk's values, this class, and the type's size, order, precision and
// offset. The library's decoder reads the parameters of its other classes
// (arrays, compounds), and the stream they describe, without bounds.
constexpr std::size_t kNbitNumberParameters = 8;
constexpr unsigned kNbitNumberClass = 1;

// --- deflate ------------------------------------------------------------------
//
// The library's own deflate decoder grows its output for as long as the
// stream yields bytes, through zlib in small steps. This process replaces it
// with one that decodes a chunk in one call into a buffer sized from the
// chunk's layout, and refuses a chunk that holds more; encoding (which only
// in-process tests do) stays zlib's, as the library's was.
constexpr const char* kDeflateName = "deflate";
constexpr unsigned kDeflateMaxLevel = 9;
// Output room for a chunk decoded outside a read of ours (a test's own read):
// it doubles from the first size up to the ceiling.
constexpr std::size_t kDeflateFirstRoom = std::size_t{1} << 16;
constexpr std::size_t kDeflateCeiling = std::size_t{256} << 20;

// The one read under way in this process (the library runs one call at a
// time): how much a chunk of its dataset may decode to, and whether one held
// more. `Container::read` sets it around its library call.
struct ChunkDecoding {
    std::size_t first_room = kDeflateFirstRoom;
    std::size_t limit = kDeflateCeiling;
    bool over_limit = false;
    util::ZlibBlockDecoder decoder;
};
ChunkDecoding& chunk_decoding() {
    static ChunkDecoding decoding;
    return decoding;
}

// Puts the filter's reason on the library's error stack, as its own filters do.
void filter_error(hid_t major, hid_t minor, const char* text) {
    H5Epush2(H5E_DEFAULT, __FILE__, kDeflateName, __LINE__, H5E_ERR_CLS, major, minor, "%s", text);
}

std::size_t deflate_decode(std::size_t nbytes, std::size_t* buf_size, void** buf) {
    ChunkDecoding& decoding = chunk_decoding();
    const std::span<const std::uint8_t> stream(static_cast<const std::uint8_t*>(*buf), nbytes);
    std::size_t room = std::max<std::size_t>(1, std::min(decoding.first_room, decoding.limit));
    for (;;) {
        void* out = H5allocate_memory(room, false);
        if (out == nullptr) {
            filter_error(H5E_RESOURCE, H5E_NOSPACE, "memory allocation failed for deflate uncompression");
            return 0;
        }
        std::size_t produced = 0;
        const auto status = decoding.decoder.decode(stream, {static_cast<std::uint8_t*>(out), room}, produced);
        if (status == util::ZlibBlockDecoder::Status::Done) {
            H5free_memory(*buf);
            *buf = out;
            *buf_size = room;
            // Possibly fewer bytes than the room: a later decoding step
            // (n-bit, scale-offset) may expand them. The library refuses a
            // chunk whose whole pipeline yields fewer bytes than the chunk
            // (the patch build_deps.sh applies), so the room's unwritten
            // tail never reaches a value.
            return produced;
        }
        H5free_memory(out);
        if (status == util::ZlibBlockDecoder::Status::Invalid) {
            filter_error(H5E_PLINE, H5E_CANTINIT, "inflate() failed");
            return 0;
        }
        if (room >= decoding.limit) {
            decoding.over_limit = true;
            filter_error(H5E_PLINE, H5E_CANTINIT, "decoded chunk larger than its layout");
            return 0;
        }
        room = room > decoding.limit / 2 ? decoding.limit : 2 * room;
    }
}

std::size_t deflate_encode(unsigned level, std::size_t nbytes, std::size_t* buf_size, void** buf) {
    const std::size_t bound = util::zlib_compress_bound(nbytes);
    void* out = H5allocate_memory(bound, false);
    if (out == nullptr) {
        filter_error(H5E_RESOURCE, H5E_NOSPACE, "unable to allocate deflate destination buffer");
        return 0;
    }
    const auto written = util::zlib_compress({static_cast<const std::uint8_t*>(*buf), nbytes},
                                             static_cast<int>(level), {static_cast<std::uint8_t*>(out), bound});
    if (!written) {
        H5free_memory(out);
        filter_error(H5E_PLINE, H5E_CANTINIT, "other deflate error");
        return 0;
    }
    H5free_memory(*buf);
    *buf = out;
    *buf_size = nbytes;
    return *written;
}

std::size_t deflate_filter(unsigned flags, std::size_t cd_count, const unsigned cd_values[], std::size_t nbytes,
                           std::size_t* buf_size, void** buf) {
    if (cd_count != 1 || cd_values[0] > kDeflateMaxLevel) {
        filter_error(H5E_ARGS, H5E_BADVALUE, "invalid deflate aggression level");
        return 0;
    }
    if ((flags & H5Z_FLAG_REVERSE) != 0) return deflate_decode(nbytes, buf_size, buf);
    return deflate_encode(cd_values[0], nbytes, buf_size, buf);
}

const H5Z_class2_t kDeflateFilter = {
    H5Z_CLASS_T_VERS, H5Z_FILTER_DEFLATE, 1, 1, kDeflateName, nullptr, nullptr, deflate_filter,
};

// Sets the bounds of chunk decoding for one library call and restores the
// defaults after it.
class ChunkDecodingScope {
public:
    ChunkDecodingScope(std::size_t chunk_bytes, std::size_t limit) {
        ChunkDecoding& decoding = chunk_decoding();
        decoding.first_room = chunk_bytes;
        decoding.limit = limit;
        decoding.over_limit = false;
    }
    ~ChunkDecodingScope() {
        ChunkDecoding& decoding = chunk_decoding();
        decoding.first_room = kDeflateFirstRoom;
        decoding.limit = kDeflateCeiling;
    }
    ChunkDecodingScope(const ChunkDecodingScope&) = delete;
    ChunkDecodingScope& operator=(const ChunkDecodingScope&) = delete;
    bool over_limit() const { return chunk_decoding().over_limit; }
};

// Denies every external link traversal; a backstop behind our own link checks.
herr_t deny_external_link(const char*, const char*, const char*, const char*, unsigned*, hid_t, void*) {
    return -1;
}

// The file image is the caller's bytes, handed to the core driver without
// copies; the image is read-only, so growing it is refused.
struct ImageData {
    void* data = nullptr;
    std::size_t size = 0;
};

void* image_malloc(std::size_t size, H5FD_file_image_op_t, void* udata) {
    auto* image = static_cast<ImageData*>(udata);
    return size == image->size ? image->data : nullptr;
}
void* image_memcpy(void* dest, const void* src, std::size_t, H5FD_file_image_op_t, void* udata) {
    auto* image = static_cast<ImageData*>(udata);
    return (dest == src && dest == image->data) ? dest : nullptr;
}
void* image_realloc(void*, std::size_t, H5FD_file_image_op_t, void*) { return nullptr; }
herr_t image_free(void*, H5FD_file_image_op_t, void*) { return 0; }
void* udata_copy(void* udata) { return udata; }
herr_t udata_free(void*) { return 0; }

std::optional<NumericType> numeric_type(hid_t type) {
    const std::size_t size = H5Tget_size(type);
    switch (H5Tget_class(type)) {
        case H5T_FLOAT:
            if (size == 4) return NumericType::F32;
            if (size == 8) return NumericType::F64;
            return std::nullopt;
        case H5T_INTEGER: {
            const bool is_signed = H5Tget_sign(type) == H5T_SGN_2;
            switch (size) {
                case 1: return is_signed ? NumericType::I8 : NumericType::U8;
                case 2: return is_signed ? NumericType::I16 : NumericType::U16;
                case 4: return is_signed ? NumericType::I32 : NumericType::U32;
                case 8: return is_signed ? NumericType::I64 : NumericType::U64;
                default: return std::nullopt;
            }
        }
        default:
            return std::nullopt;
    }
}

// The standard little-endian type of a numeric kind, whose stored bytes this
// process converts itself.
hid_t standard_type(NumericType type) {
    switch (type) {
        case NumericType::F32: return H5T_IEEE_F32LE;
        case NumericType::F64: return H5T_IEEE_F64LE;
        case NumericType::I8: return H5T_STD_I8LE;
        case NumericType::I16: return H5T_STD_I16LE;
        case NumericType::I32: return H5T_STD_I32LE;
        case NumericType::I64: return H5T_STD_I64LE;
        case NumericType::U8: return H5T_STD_U8LE;
        case NumericType::U16: return H5T_STD_U16LE;
        case NumericType::U32: return H5T_STD_U32LE;
        case NumericType::U64: return H5T_STD_U64LE;
    }
    return H5T_IEEE_F64LE;
}

struct LinkRecord {
    std::string name;
    H5L_type_t type = H5L_TYPE_ERROR;
    haddr_t address = HADDR_UNDEF;
    std::size_t value_size = 0;
};

struct ListContext {
    hid_t file = H5I_INVALID_HID;
    std::vector<LinkRecord> links;
    std::uint64_t* budget = nullptr;
    bool out_of_budget = false;
};

herr_t collect_link(hid_t, const char* name, const LinkInfo* info, void* data) {
    auto& context = *static_cast<ListContext*>(data);
    if (*context.budget == 0) {
        context.out_of_budget = true;
        return 1;  // stops the iteration
    }
    --*context.budget;
    LinkRecord record;
    record.name = name;
    record.type = info->type;
    if (info->type == H5L_TYPE_HARD) {
        if (!hard_link_address(context.file, *info, record.address)) return -1;
    } else {
        record.value_size = info->u.val_size;
    }
    context.links.push_back(std::move(record));
    return 0;
}

// Target of a link resolved inside the file, or why it is not followed.
struct Target {
    std::optional<Address> address;
    LinkRefusal refusal = LinkRefusal::Dangling;
};

// Objects kept open at once after a first opening (see Container::State::held).
constexpr std::size_t kMaxHeldObjects = 256;

// Another owner of the same open identifier.
Handle share(const Handle& handle) {
    if (!handle.valid() || H5Iinc_ref(handle.get()) < 0) return Handle();
    return Handle(handle.get());
}

}  // namespace

struct Container::State {
    std::span<const std::uint8_t> image;
    ImageData image_data;
    Handle file;
    Handle link_access;
    Address root = 0;
    // Objects reached again through further links are classified once.
    mutable std::unordered_map<Address, MemberKind> kinds;
    // Objects stay open after their first opening, so that the reads that
    // follow (a group's attributes and links; a dataset's description,
    // values and attributes) open each once: listing a group opens its
    // members to classify them, and the walk reads its datasets next. The
    // list is emptied as each group is listed and holds a bounded number.
    mutable std::unordered_map<Address, Handle> held;

    AccessResult<Handle> open_object(Address address) const {
        quiet();
        if (const auto found = held.find(address); found != held.end()) {
            if (Handle again = share(found->second); again.valid()) return again;
        }
        Handle object(open_by_address(file.get(), static_cast<haddr_t>(address)));
        if (!object.valid()) return failure();
        if (held.size() < kMaxHeldObjects) {
            if (Handle kept = share(object); kept.valid()) held.insert_or_assign(address, std::move(kept));
        }
        return object;
    }

    AccessResult<Handle> open_group(Address address) const {
        auto object = open_object(address);
        if (!object) return base::unexpected(object.error());
        if (H5Iget_type(object->get()) != H5I_GROUP) {
            return failure(AccessError::Kind::Library, "object is not a group");
        }
        return object;
    }

    // The target path of the soft link `name` (one path component) in `group`.
    AccessResult<std::string> soft_value(hid_t group, const char* name, std::size_t size) const {
        // The size is stored in the file: nothing is sized from it unless the file could hold it.
        if (size > image.size()) return failure(AccessError::Kind::Library, "link value larger than the file");
        std::string value(size, '\0');
        if (H5Lget_val(group, name, value.data(), size, link_access.get()) < 0) return failure();
        value.resize(std::strlen(value.c_str()));
        return value;
    }

    // Walks a soft link's target one checked link at a time, starting from
    // the root for absolute targets and from `base` otherwise.
    AccessResult<Target> resolve(Address base, std::string_view target, int& soft_links, int& steps) const {
        Address current = (!target.empty() && target.front() == '/') ? root : base;
        std::size_t pos = 0;
        while (pos <= target.size()) {
            const std::size_t slash = std::min(target.find('/', pos), target.size());
            const std::string component(target.substr(pos, slash - pos));
            pos = slash + 1;
            if (component.empty() || component == ".") continue;
            if (++steps > kMaxResolveSteps) return Target{std::nullopt, LinkRefusal::SoftLinkChain};
            auto group = open_object(current);
            if (!group) return base::unexpected(group.error());
            if (H5Iget_type(group->get()) != H5I_GROUP) return Target{std::nullopt, LinkRefusal::Dangling};
            LinkInfo info;
            if (link_info(group->get(), component.c_str(), &info, link_access.get()) < 0) {
                H5Eclear2(H5E_DEFAULT);
                return Target{std::nullopt, LinkRefusal::Dangling};
            }
            switch (info.type) {
                case H5L_TYPE_HARD: {
                    haddr_t address = HADDR_UNDEF;
                    if (!hard_link_address(file.get(), info, address)) return failure();
                    current = static_cast<Address>(address);
                    break;
                }
                case H5L_TYPE_SOFT: {
                    if (++soft_links > kMaxSoftLinks) return Target{std::nullopt, LinkRefusal::SoftLinkChain};
                    auto value = soft_value(group->get(), component.c_str(), info.u.val_size);
                    if (!value) return base::unexpected(value.error());
                    auto next = resolve(current, *value, soft_links, steps);
                    if (!next || !next->address) return next;
                    current = *next->address;
                    break;
                }
                case H5L_TYPE_EXTERNAL:
                    return Target{std::nullopt, LinkRefusal::External};
                default:
                    return Target{std::nullopt, LinkRefusal::UserDefined};
            }
        }
        return Target{current, LinkRefusal::Dangling};
    }

    AccessResult<MemberKind> classify(Address address) const {
        if (const auto known = kinds.find(address); known != kinds.end()) return known->second;
        auto object = open_object(address);
        if (!object) return base::unexpected(object.error());
        MemberKind kind = MemberKind::Other;
        switch (H5Iget_type(object->get())) {
            case H5I_GROUP: kind = MemberKind::Group; break;
            case H5I_DATASET: kind = MemberKind::Dataset; break;
            default: break;
        }
        kinds.emplace(address, kind);
        return kind;
    }
};

Container::Container(std::unique_ptr<State> state) : state_(std::move(state)) {}
Container::Container(Container&&) noexcept = default;
Container& Container::operator=(Container&&) noexcept = default;

Container::~Container() {
    if (!state_) return;
    quiet();
    // Identifiers close before the file.
    state_->held.clear();
    state_->link_access = Handle();
    state_->file = Handle();
    H5Eclear2(H5E_DEFAULT);
}

Address Container::root() const { return state_->root; }

bool Container::prepare() {
    if (H5open() < 0) return false;
    quiet();
    // Plugins are code loaded from the file system on a file's request; the
    // setting holds for the process. The library still looks through its
    // plugin folders for a driver when an image fails to open, so it is
    // given none to look in.
    if (H5PLset_loading_state(0) < 0) return false;
    unsigned folders = 0;
    if (H5PLsize(&folders) < 0) return false;
    for (; folders > 0; --folders) {
        if (H5PLremove(0) < 0) return false;
    }
    // Deflate is decoded by this process's bounded filter; its decoder is
    // made here, before a reader process confines itself.
    chunk_decoding();
    return H5Z_register(&kDeflateFilter) >= 0;
}

AccessResult<Container> Container::open(std::span<const std::uint8_t> bytes) {
    auto state = std::make_unique<State>();
    if (!prepare()) return failure(AccessError::Kind::Library, "cannot switch off filter plugins");

    if (bytes.empty()) return failure(AccessError::Kind::Library, "empty file image");
    state->image = bytes;
    // The library's image interface takes a writable pointer; it only ever
    // reads through it (the file is opened read-only and growing it is refused).
    state->image_data = ImageData{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};

    Handle access(H5Pcreate(H5P_FILE_ACCESS));
    if (!access.valid()) return failure();
    H5FD_file_image_callbacks_t callbacks = {image_malloc, image_memcpy, image_realloc, image_free,
                                             udata_copy,   udata_free,   &state->image_data};
    // No chunk cache: every dataset is read whole, once, and an uncompressed
    // chunk then goes straight into the result instead of through a buffer
    // of the size the file's layout claims.
    if (H5Pset_fapl_core(access.get(), 1 << 20, false) < 0 ||
        H5Pset_fclose_degree(access.get(), H5F_CLOSE_STRONG) < 0 || H5Pset_cache(access.get(), 0, 0, 0, 1.0) < 0 ||
        H5Pset_file_image_callbacks(access.get(), &callbacks) < 0 ||
        H5Pset_file_image(access.get(), state->image_data.data, state->image_data.size) < 0) {
        return failure();
    }
    // The name identifies the image among open files. The core driver opens
    // the name once to make sure no such file exists, so it lies below a
    // device that is not a directory: that open fails at once, whatever the
    // working directory holds (and the reader process has no working open).
    const std::string name =
        "/dev/null/velmora-image-" + std::to_string(reinterpret_cast<std::uintptr_t>(state.get()));
    state->file = Handle(H5Fopen(name.c_str(), H5F_ACC_RDONLY, access.get()));
    if (!state->file.valid()) return failure();

    state->link_access = Handle(H5Pcreate(H5P_LINK_ACCESS));
    if (!state->link_access.valid() || H5Pset_elink_cb(state->link_access.get(), deny_external_link, nullptr) < 0 ||
        H5Pset_nlinks(state->link_access.get(), kMaxSoftLinks) < 0) {
        return failure();
    }
    haddr_t root = HADDR_UNDEF;
    if (!root_address(state->file.get(), state->link_access.get(), root)) return failure();
    state->root = static_cast<Address>(root);
    return Container(std::move(state));
}

AccessResult<Listing> Container::list(Address group_address, std::uint64_t& link_budget) {
    const State& s = *state_;
    auto group = s.open_group(group_address);
    if (!group) return base::unexpected(group.error());
    // The objects held so far belong to groups already read.
    s.held.clear();
    // libhdf5 1.10 frees uninitialised entries when a compact group's link
    // table fails to build from a damaged link message. Looking up a name
    // that is not there decodes every such message without building the
    // table, so a damaged group fails here, cleanly, instead.
    if (H5Lexists(group->get(), kAbsentName, s.link_access.get()) < 0) return failure();
    ListContext context;
    context.file = s.file.get();
    context.budget = &link_budget;
    hsize_t position = 0;
    // Native order walks symbol-table and dense groups without a table; the
    // caller sorts the names.
    if (iterate_links(group->get(), &position, collect_link, &context) < 0) {
        return failure();
    }
    if (context.out_of_budget) return failure(AccessError::Kind::LinkBudget, "");

    Listing listing;
    for (LinkRecord& link : context.links) {
        Target target;
        switch (link.type) {
            case H5L_TYPE_HARD:
                target.address = static_cast<Address>(link.address);
                break;
            case H5L_TYPE_SOFT: {
                // Its value is looked up by name, which must then be a single component.
                if (link.name.empty() || link.name == "." || link.name.find('/') != std::string::npos) {
                    target.refusal = LinkRefusal::Dangling;
                    break;
                }
                auto value = s.soft_value(group->get(), link.name.c_str(), link.value_size);
                if (!value) return base::unexpected(value.error());
                int soft_links = 1;
                int steps = 0;
                auto resolved = s.resolve(group_address, *value, soft_links, steps);
                if (!resolved) return base::unexpected(resolved.error());
                target = *resolved;
                break;
            }
            case H5L_TYPE_EXTERNAL:
                target.refusal = LinkRefusal::External;
                break;
            default:
                target.refusal = LinkRefusal::UserDefined;
                break;
        }
        if (!target.address) {
            listing.refused.push_back(RefusedLink{std::move(link.name), target.refusal});
            continue;
        }
        auto kind = s.classify(*target.address);
        if (!kind) return base::unexpected(kind.error());
        listing.members.push_back(Member{std::move(link.name), *kind, *target.address});
    }
    return listing;
}

namespace {

// Raw attribute values in memory, converted into an AttributeValue.
AccessResult<std::optional<AttributeValue>> read_attribute(hid_t attribute, std::uint64_t& byte_budget) {
    Handle type(H5Aget_type(attribute));
    Handle space(H5Aget_space(attribute));
    if (!type.valid() || !space.valid()) return failure();
    const H5S_class_t space_class = H5Sget_simple_extent_type(space.get());
    if (space_class == H5S_NO_CLASS) return failure();
    const bool scalar = space_class == H5S_SCALAR;
    const hssize_t points = space_class == H5S_NULL ? 0 : H5Sget_simple_extent_npoints(space.get());
    if (points < 0) return failure();
    const auto count = static_cast<std::uint64_t>(points);

    auto charge = [&](std::uint64_t element_size) -> bool {
        if (element_size != 0 && count > byte_budget / element_size) return false;
        byte_budget -= count * element_size;
        return true;
    };
    auto over_budget = [] { return failure(AccessError::Kind::AttributeBudget, ""); };
    auto pick = [scalar](AttributeKind single, AttributeKind array) { return scalar ? single : array; };

    AttributeValue value;
    const H5T_class_t type_class = H5Tget_class(type.get());
    if (const auto numeric = numeric_type(type.get())) {
        if (!charge(8)) return over_budget();
        static constexpr AttributeKind kinds[][2] = {
            {AttributeKind::F32, AttributeKind::F32Array}, {AttributeKind::F64, AttributeKind::F64Array},
            {AttributeKind::I8, AttributeKind::I8Array},   {AttributeKind::I16, AttributeKind::I16Array},
            {AttributeKind::I32, AttributeKind::I32Array}, {AttributeKind::I64, AttributeKind::I64Array},
            {AttributeKind::U8, AttributeKind::U8Array},   {AttributeKind::U16, AttributeKind::U16Array},
            {AttributeKind::U32, AttributeKind::U32Array}, {AttributeKind::U64, AttributeKind::U64Array},
        };
        const auto& kind = kinds[static_cast<std::size_t>(*numeric)];
        value.kind = pick(kind[0], kind[1]);
        if (count == 0) return std::optional<AttributeValue>(std::move(value));
        herr_t status = 0;
        switch (*numeric) {
            case NumericType::F32: case NumericType::F64:
                value.floats.resize(count);
                status = H5Aread(attribute, H5T_NATIVE_DOUBLE, value.floats.data());
                break;
            case NumericType::I8: case NumericType::I16: case NumericType::I32: case NumericType::I64:
                value.signed_values.resize(count);
                status = H5Aread(attribute, H5T_NATIVE_INT64, value.signed_values.data());
                break;
            default:
                value.unsigned_values.resize(count);
                status = H5Aread(attribute, H5T_NATIVE_UINT64, value.unsigned_values.data());
                break;
        }
        if (status < 0) return failure();
        return std::optional<AttributeValue>(std::move(value));
    }

    if (type_class == H5T_STRING) {
        const htri_t variable = H5Tis_variable_str(type.get());
        if (variable < 0) return failure();
        const bool utf8 = H5Tget_cset(type.get()) == H5T_CSET_UTF8;
        if (variable > 0) {
            value.kind = utf8 ? pick(AttributeKind::VarLenString, AttributeKind::VarLenStringArray)
                              : pick(AttributeKind::VarLenAsciiString, AttributeKind::VarLenAsciiStringArray);
            if (!charge(sizeof(char*))) return over_budget();
            if (count == 0) return std::optional<AttributeValue>(std::move(value));
            Handle memory(H5Tcopy(H5T_C_S1));
            if (!memory.valid() || H5Tset_size(memory.get(), H5T_VARIABLE) < 0 ||
                H5Tset_cset(memory.get(), H5Tget_cset(type.get())) < 0) {
                return failure();
            }
            std::vector<char*> pointers(count, nullptr);
            if (H5Aread(attribute, memory.get(), pointers.data()) < 0) return failure();
            bool within = true;
            for (char* text : pointers) {
                const std::string_view raw = text != nullptr ? std::string_view(text) : std::string_view();
                if (!charge(1) || raw.size() > byte_budget) within = false;
                if (!within) break;
                byte_budget -= raw.size();
                value.texts.push_back(lossy(raw));
            }
            reclaim(memory.get(), space.get(), pointers.data());
            if (!within) return over_budget();
            return std::optional<AttributeValue>(std::move(value));
        }
        const std::size_t width = H5Tget_size(type.get());
        if (width == 0) return failure(AccessError::Kind::Library, "string type without width");
        if (!charge(width)) return over_budget();
        const H5T_str_t padding = H5Tget_strpad(type.get());
        std::string raw(count * width, '\0');
        Handle memory(H5Tcopy(type.get()));
        if (!memory.valid()) return failure();
        if (count > 0 && H5Aread(attribute, memory.get(), raw.data()) < 0) return failure();
        bool shorter = false;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string_view text(raw.data() + i * width, width);
            text = text.substr(0, std::min(text.find('\0'), text.size()));
            if (padding == H5T_STR_SPACEPAD) {
                while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            }
            if (text.size() < width) shorter = true;
            value.texts.push_back(lossy(text));
        }
        const bool sized = shorter && width > 1;
        value.width = width;
        if (utf8) {
            value.kind = sized ? pick(AttributeKind::StringSized, AttributeKind::StringArraySized)
                               : pick(AttributeKind::String, AttributeKind::StringArray);
        } else {
            value.kind = sized ? pick(AttributeKind::AsciiStringSized, AttributeKind::AsciiStringArraySized)
                               : pick(AttributeKind::AsciiString, AttributeKind::AsciiStringArray);
        }
        return std::optional<AttributeValue>(std::move(value));
    }

    if (type_class == H5T_VLEN) {
        Handle base_type(H5Tget_super(type.get()));
        if (!base_type.valid()) return failure();
        if (H5Tget_class(base_type.get()) != H5T_INTEGER || H5Tget_size(base_type.get()) != 1) {
            return std::optional<AttributeValue>();
        }
        value.kind = pick(AttributeKind::AsciiString, AttributeKind::VarLenAsciiCharArray);
        if (!charge(sizeof(hvl_t))) return over_budget();
        if (count == 0) return std::optional<AttributeValue>(std::move(value));
        Handle memory(H5Tvlen_create(H5T_NATIVE_UCHAR));
        if (!memory.valid()) return failure();
        std::vector<hvl_t> sequences(count, hvl_t{0, nullptr});
        if (H5Aread(attribute, memory.get(), sequences.data()) < 0) return failure();
        bool within = true;
        for (const hvl_t& sequence : sequences) {
            const std::string_view raw(static_cast<const char*>(sequence.p), sequence.p ? sequence.len : 0);
            if (!charge(1) || raw.size() > byte_budget) within = false;
            if (!within) break;
            byte_budget -= raw.size();
            value.texts.push_back(lossy(raw));
        }
        reclaim(memory.get(), space.get(), sequences.data());
        if (!within) return over_budget();
        return std::optional<AttributeValue>(std::move(value));
    }
    return std::optional<AttributeValue>();  // a type outside the reported kinds
}

}  // namespace

namespace {

// Each attribute costs a fixed share, so a flood of empty ones is bounded too.
constexpr std::uint64_t kAttributeOverhead = 64;

struct NameContext {
    std::vector<std::string> names;
    std::uint64_t* budget = nullptr;
    bool out_of_budget = false;
};

herr_t collect_attribute_name(hid_t, const char* name, const H5A_info_t*, void* data) {
    auto& context = *static_cast<NameContext*>(data);
    const std::size_t length = std::strlen(name);
    if (*context.budget < kAttributeOverhead + length) {
        context.out_of_budget = true;
        return 1;  // stops the iteration
    }
    *context.budget -= kAttributeOverhead + length;
    context.names.emplace_back(name, length);
    return 0;
}

}  // namespace

AccessResult<std::vector<Attribute>> Container::attributes(Address address, std::uint64_t& byte_budget) {
    auto object = state_->open_object(address);
    if (!object) return failure(AccessError::Kind::Open, object.error().text);
    // As with links: a lookup of an absent name decodes every attribute
    // message, so a damaged one fails here rather than inside the library's
    // attribute table (which it then releases with uninitialised entries).
    if (H5Aexists(object->get(), kAbsentName) < 0) return failure();
    NameContext context;
    context.budget = &byte_budget;
    hsize_t position = 0;
    if (H5Aiterate2(object->get(), H5_INDEX_NAME, H5_ITER_NATIVE, &position, collect_attribute_name, &context) < 0) {
        return failure();
    }
    if (context.out_of_budget) return failure(AccessError::Kind::AttributeBudget, "");
    std::vector<Attribute> result;
    for (std::string& name : context.names) {
        Handle attribute(H5Aopen(object->get(), name.c_str(), H5P_DEFAULT));
        if (!attribute.valid()) return failure();
        auto value = read_attribute(attribute.get(), byte_budget);
        if (!value) return base::unexpected(value.error());
        if (*value) result.push_back(Attribute{std::move(name), std::move(**value)});
    }
    return result;
}

namespace {

std::optional<std::uint64_t> product(const std::vector<std::uint64_t>& dims) {
    std::uint64_t total = 1;
    for (const std::uint64_t d : dims) {
        if (d != 0 && total > UINT64_MAX / d) return std::nullopt;
        total *= d;
    }
    return total;
}

// Decoders that can expand a chunk beyond its layout are checked before the
// library decodes anything. Deflate is decoded by this process's own filter
// into room sized from the layout (see `deflate_decode`); the library's szip
// decoder trusts a size stored in the chunk, so the chunks it decodes first
// are measured here; n-bit and scale-offset take their output size from
// parameters, which must match the chunk. A second expanding decoder in one
// pipeline cannot be bounded and is refused.
AccessResult<bool> check_filters(hid_t dataset, const DatasetInfo& info, std::size_t image_size) {
    const std::vector<std::uint64_t>& chunk = info.chunk;
    const std::size_t element_size = info.element_size;
    const auto chunk_values = product(chunk);
    if (!chunk_values || *chunk_values > (UINT64_MAX - kChunkSlack) / std::max<std::size_t>(element_size, 1)) {
        return true;  // refused by the caller's chunk limit
    }
    const std::uint64_t limit = *chunk_values * element_size + kChunkSlack;
    // Decoding runs the pipeline backwards; fletcher32 only strips a checksum.
    std::optional<H5Z_filter_t> first_expanding;
    unsigned first_position = 0;
    bool measurable = true;
    int expanding = 0;
    for (std::size_t i = info.filters.size(); i-- > 0;) {
        const FilterStep& step = info.filters[i];
        const H5Z_filter_t id = static_cast<H5Z_filter_t>(step.id);
        if (id == H5Z_FILTER_NBIT || id == H5Z_FILTER_SCALEOFFSET) {
            if (step.parameter_count < 5 || step.parameters[2] != *chunk_values || step.parameters[4] != element_size) {
                return failure(AccessError::Kind::Library, "compression parameters disagree with the chunk layout");
            }
        }
        if (id == H5Z_FILTER_NBIT &&
            (step.parameter_count != kNbitNumberParameters || step.parameters[0] != kNbitNumberParameters ||
             step.parameters[3] != kNbitNumberClass)) {
            return failure(AccessError::Kind::Library, "compression parameters do not describe a number");
        }
        if (id == H5Z_FILTER_DEFLATE || id == H5Z_FILTER_SZIP) {
            if (++expanding > 1 || !measurable) {
                return failure(AccessError::Kind::Library, "nested compression cannot be bounded and is not read");
            }
            first_expanding = id;
            first_position = static_cast<unsigned>(i);
        }
        if (id != H5Z_FILTER_FLETCHER32) measurable = false;
    }
    if (!first_expanding || *first_expanding == H5Z_FILTER_DEFLATE) return true;

    // Every stored chunk of the current extent, by its grid position.
    std::vector<hsize_t> grid(chunk.size());
    if (info.shape.size() != chunk.size()) {
        return failure(AccessError::Kind::Library, "chunk rank disagrees with the dataset");
    }
    for (std::size_t k = 0; k < chunk.size(); ++k) {
        if (chunk[k] == 0) return failure(AccessError::Kind::Library, "chunk dimension of zero");
        grid[k] = (info.shape[k] + chunk[k] - 1) / chunk[k];
        if (grid[k] == 0) return true;
    }
    std::vector<hsize_t> position(chunk.size(), 0);
    std::vector<hsize_t> offset(chunk.size());
    std::vector<std::uint8_t> raw;
    for (;;) {
        for (std::size_t k = 0; k < chunk.size(); ++k) offset[k] = position[k] * chunk[k];
        unsigned mask = 0;
        haddr_t where = HADDR_UNDEF;
        hsize_t stored = 0;
        if (H5Dget_chunk_info_by_coord(dataset, offset.data(), &mask, &where, &stored) < 0) return failure();
        if (where != HADDR_UNDEF && stored > 0 && (mask & (1u << first_position)) == 0) {
            // The stored size is the file's claim: a chunk larger than the
            // whole image cannot be there, and no buffer is sized from it.
            if (stored > image_size) {
                return failure(AccessError::Kind::Library, "stored chunk is larger than the file");
            }
            raw.resize(stored);
            std::uint32_t filters = 0;
            if (H5Dread_chunk(dataset, H5P_DEFAULT, offset.data(), &filters, raw.data()) < 0) return failure();
            bool within = true;
            if (raw.size() >= 4) {
                const std::uint64_t declared = std::uint64_t{raw[0]} | std::uint64_t{raw[1]} << 8 |
                                               std::uint64_t{raw[2]} << 16 | std::uint64_t{raw[3]} << 24;
                within = declared <= limit;
            }
            if (!within) {
                return failure(AccessError::Kind::Library, "compressed chunk decodes to more data than the chunk holds");
            }
        }
        // Next grid position, last dimension fastest.
        std::size_t k = chunk.size();
        while (k > 0 && ++position[k - 1] == grid[k - 1]) position[--k] = 0;
        if (k == 0) return true;
    }
}

// The filters of a chunked dataset's pipeline, in the order they encode.
AccessResult<std::vector<FilterStep>> pipeline_of(hid_t creation) {
    const int count = H5Pget_nfilters(creation);
    if (count < 0) return failure();
    std::vector<FilterStep> steps(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        FilterStep& step = steps[static_cast<std::size_t>(i)];
        unsigned flags = 0;
        std::size_t parameter_count = step.parameters.size();
        unsigned config = 0;
        char name[64] = {};
        const H5Z_filter_t id = H5Pget_filter2(creation, static_cast<unsigned>(i), &flags, &parameter_count,
                                               step.parameters.data(), sizeof name, name, &config);
        if (id < 0) return failure();
        name[sizeof name - 1] = '\0';
        step.id = static_cast<unsigned>(id);
        step.parameter_count = parameter_count;
        step.name = name;
    }
    return steps;
}

// The first filter of a pipeline that is not built in. Plugins are never
// loaded, so the library could not decode such a chunk.
AccessResult<std::optional<MissingFilter>> missing_filter(const std::vector<FilterStep>& steps) {
    for (const FilterStep& step : steps) {
        const htri_t available = H5Zfilter_avail(static_cast<H5Z_filter_t>(step.id));
        if (available < 0) return failure();
        if (available == 0) return std::optional<MissingFilter>(MissingFilter{step.id, lossy(step.name)});
    }
    return std::optional<MissingFilter>();
}

}  // namespace

AccessResult<DatasetInfo> Container::dataset_info(Address address) {
    auto object = state_->open_object(address);
    if (!object) return base::unexpected(object.error());
    const hid_t dataset = object->get();
    DatasetInfo info;

    Handle space(H5Dget_space(dataset));
    if (!space.valid()) return failure();
    const H5S_class_t space_class = H5Sget_simple_extent_type(space.get());
    if (space_class == H5S_NO_CLASS) return failure();
    info.null_space = space_class == H5S_NULL;
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 0) return failure();
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    if (rank > 0 && H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr) < 0) return failure();
    info.shape.assign(dims.begin(), dims.end());

    Handle type(H5Dget_type(dataset));
    if (!type.valid()) return failure();
    info.type = numeric_type(type.get());
    info.element_size = H5Tget_size(type.get());
    // Nothing else about a dataset without numeric values is looked at.
    if (!info.type || info.null_space) return info;
    const htri_t standard = H5Tequal(type.get(), standard_type(*info.type));
    if (standard < 0) return failure();
    info.standard_little_endian = standard > 0;

    Handle creation(H5Dget_create_plist(dataset));
    if (!creation.valid()) return failure();
    const H5D_layout_t layout = H5Pget_layout(creation.get());
    if (layout < 0) return failure();
    const int external = H5Pget_external_count(creation.get());
    if (external < 0) return failure();
    if (layout == H5D_VIRTUAL) {
        info.storage = Storage::Virtual;
    } else if (external > 0) {
        info.storage = Storage::External;
    } else if (layout == H5D_CONTIGUOUS) {
        info.contiguous = true;
    } else if (layout == H5D_CHUNKED) {
        info.chunked = true;
        std::vector<hsize_t> chunk(H5S_MAX_RANK);
        const int chunk_rank = H5Pget_chunk(creation.get(), H5S_MAX_RANK, chunk.data());
        if (chunk_rank < 0) return failure();
        info.chunk.assign(chunk.begin(), chunk.begin() + chunk_rank);
        unsigned options = 0;
        if (H5Pget_chunk_opts(creation.get(), &options) < 0) return failure();
        info.partial_chunks_unfiltered = (options & H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS) != 0;
        auto steps = pipeline_of(creation.get());
        if (!steps) return base::unexpected(steps.error());
        info.filters = std::move(*steps);
        auto missing = missing_filter(info.filters);
        if (!missing) return base::unexpected(missing.error());
        info.missing_filter = std::move(*missing);
    }
    return info;
}

namespace {

// The stored bytes of a dataset are converted here, without the library's
// per-read and per-chunk machinery, when nothing about them needs it: a
// standard little-endian type, stored in one block or in chunks that are
// all present and, if filtered, only compressed (deflate) and shuffled.
// Anything else, or anything that does not add up, is left to the library,
// which then reads (or refuses) the dataset as always.

// A contiguous dataset's block, taken from the image.
bool read_block(hid_t dataset, const DatasetInfo& info, std::uint64_t count, std::span<const std::uint8_t> image,
                double* out, bool& beyond_2_53) {
    if (!info.contiguous) return false;
    const std::uint64_t bytes = count * element_bytes(*info.type);
    const haddr_t where = H5Dget_offset(dataset);
    const hsize_t stored = where == HADDR_UNDEF ? 0 : H5Dget_storage_size(dataset);
    H5Eclear2(H5E_DEFAULT);
    if (where == HADDR_UNDEF || stored != bytes || where > image.size() || bytes > image.size() - where) return false;
    beyond_2_53 = convert_elements(image.data() + where, *info.type, static_cast<std::size_t>(count), out);
    return true;
}

struct ChunkReading {
    const DatasetInfo* info = nullptr;
    std::span<const std::uint8_t> image;
    std::size_t chunk_bytes = 0;
    bool shuffled = false;
    bool compressed = false;
    std::vector<std::uint64_t> grid;       // chunks along each dimension
    std::vector<std::uint8_t> seen;        // by grid position
    std::uint64_t placed = 0;
    std::vector<std::uint8_t> inflated;
    std::vector<std::uint8_t> ordered;
    double* out = nullptr;
    bool beyond_2_53 = false;
    bool declined = false;
};

int place_stored_chunk(const hsize_t* offset, unsigned filter_mask, haddr_t address, hsize_t size, void* data) {
    auto& reading = *static_cast<ChunkReading*>(data);
    const DatasetInfo& info = *reading.info;
    auto decline = [&reading] {
        reading.declined = true;
        return 1;  // stops the iteration
    };
    if (filter_mask != 0 || address == HADDR_UNDEF || address > reading.image.size() ||
        size > reading.image.size() - address) {
        return decline();
    }
    std::uint64_t position = 0;
    for (std::size_t k = 0; k < info.shape.size(); ++k) {
        if (offset[k] % info.chunk[k] != 0 || offset[k] >= info.shape[k]) return decline();
        position = position * reading.grid[k] + offset[k] / info.chunk[k];
    }
    if (reading.seen[position] != 0) return decline();
    reading.seen[position] = 1;

    std::span<const std::uint8_t> bytes = reading.image.subspan(address, size);
    if (reading.compressed) {
        std::size_t produced = 0;
        const auto status = chunk_decoding().decoder.decode(bytes, reading.inflated, produced);
        if (status != util::ZlibBlockDecoder::Status::Done || produced != reading.chunk_bytes) return decline();
        bytes = reading.inflated;
    }
    if (bytes.size() != reading.chunk_bytes) return decline();
    if (reading.shuffled) {
        unshuffle(bytes, info.element_size, reading.ordered.data());
        bytes = reading.ordered;
    }
    reading.beyond_2_53 |= place_chunk(bytes.data(), *info.type, info.chunk, {offset, info.shape.size()}, info.shape,
                                       reading.out);
    ++reading.placed;
    return 0;
}

// A chunked dataset's chunks, taken from the image and decoded here.
bool read_chunks(hid_t dataset, const DatasetInfo& info, std::size_t chunk_bytes, std::span<const std::uint8_t> image,
                 double* out, bool& beyond_2_53) {
    ChunkReading reading;
    reading.info = &info;
    reading.image = image;
    reading.chunk_bytes = chunk_bytes;
    reading.out = out;
    // Encoding order: shuffle, then deflate; nothing else.
    std::size_t next = 0;
    const auto& steps = info.filters;
    if (next < steps.size() && steps[next].id == H5Z_FILTER_SHUFFLE) {
        if (steps[next].parameter_count < 1 || steps[next].parameters[0] != info.element_size) return false;
        reading.shuffled = true;
        ++next;
    }
    if (next < steps.size() && steps[next].id == H5Z_FILTER_DEFLATE) {
        if (steps[next].parameter_count != 1 || steps[next].parameters[0] > kDeflateMaxLevel) return false;
        reading.compressed = true;
        ++next;
    }
    if (next != steps.size() || (info.partial_chunks_unfiltered && !steps.empty())) return false;

    const std::size_t rank = info.shape.size();
    if (rank == 0 || info.chunk.size() != rank || chunk_bytes == 0) return false;
    std::uint64_t chunks = 1;
    reading.grid.resize(rank);
    for (std::size_t k = 0; k < rank; ++k) {
        if (info.chunk[k] == 0 || info.shape[k] == 0) return false;
        reading.grid[k] = (info.shape[k] + info.chunk[k] - 1) / info.chunk[k];
        chunks *= reading.grid[k];  // bounded by the caller's bookkeeping limit
    }
    reading.seen.assign(static_cast<std::size_t>(chunks), 0);
    if (reading.compressed) reading.inflated.resize(chunk_bytes);
    if (reading.shuffled) reading.ordered.resize(chunk_bytes);

    const herr_t status = H5Dchunk_iter(dataset, H5P_DEFAULT, place_stored_chunk, &reading);
    if (status < 0) H5Eclear2(H5E_DEFAULT);
    if (status < 0 || reading.declined || reading.placed != chunks) return false;
    beyond_2_53 = reading.beyond_2_53;
    return true;
}

}  // namespace

AccessResult<std::vector<double>> Container::read(Address address, const DatasetInfo& info, std::uint64_t count,
                                                  bool& beyond_2_53) {
    if (!info.type) return failure(AccessError::Kind::Library, "not a numeric dataset");
    const NumericType type = *info.type;
    auto object = state_->open_object(address);
    if (!object) return base::unexpected(object.error());
    beyond_2_53 = false;
    if (count == 0) return std::vector<double>();
    // A chunk decodes to its layout's bytes; the slack admits a preceding
    // filter's header (the caller has bounded the chunk's values).
    std::size_t chunk_bytes = 0;
    if (info.chunked) {
        auto checked = check_filters(object->get(), info, state_->image.size());
        if (!checked) return base::unexpected(checked.error());
        const auto chunk_values = product(info.chunk);
        if (!chunk_values || *chunk_values > (SIZE_MAX - kChunkSlack) / std::max<std::size_t>(info.element_size, 1)) {
            return failure(AccessError::Kind::Library, "chunk size overflows");
        }
        chunk_bytes = static_cast<std::size_t>(*chunk_values) * info.element_size;
    }
    std::vector<double> values(count);
    if (info.standard_little_endian) {
        const std::span<const std::uint8_t> image = state_->image;
        double* out = values.data();
        const bool direct = info.chunked ? read_chunks(object->get(), info, chunk_bytes, image, out, beyond_2_53)
                                         : read_block(object->get(), info, count, image, out, beyond_2_53);
        if (direct) return values;
        beyond_2_53 = false;
    }

    const ChunkDecodingScope decoding(chunk_bytes, chunk_bytes + kChunkSlack);
    auto read_failure = [&decoding] {
        if (decoding.over_limit()) {
            return failure(AccessError::Kind::Library, "compressed chunk decodes to more data than the chunk holds");
        }
        return failure();
    };

    // 8-byte integers are read as integers and converted here, so values
    // beyond 2^53 are seen before rounding hides them.
    if (type == NumericType::I64 || type == NumericType::U64) {
        const bool is_signed = type == NumericType::I64;
        if (H5Dread(object->get(), is_signed ? H5T_NATIVE_INT64 : H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                    values.data()) < 0) {
            return read_failure();
        }
        constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
        for (double& slot : values) {
            if (is_signed) {
                std::int64_t v;
                std::memcpy(&v, &slot, sizeof v);
                const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
                if (magnitude > kExact) beyond_2_53 = true;
                slot = static_cast<double>(v);
            } else {
                std::uint64_t v;
                std::memcpy(&v, &slot, sizeof v);
                if (v > kExact) beyond_2_53 = true;
                slot = static_cast<double>(v);
            }
        }
        return values;
    }
    if (H5Dread(object->get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) {
        return read_failure();
    }
    return values;
}

namespace {

// The memory of a container the core driver writes, kept as it is released
// when the file closes.
struct RehearsalImage {
    std::vector<std::uint8_t> image;
    std::size_t size = 0;

    static void* allocate(std::size_t size, H5FD_file_image_op_t, void* self) {
        static_cast<RehearsalImage*>(self)->size = size;
        return std::malloc(size);
    }
    static void* copy(void* to, const void* from, std::size_t size, H5FD_file_image_op_t, void*) {
        return std::memcpy(to, from, size);
    }
    static void* resize(void* memory, std::size_t size, H5FD_file_image_op_t, void* self) {
        static_cast<RehearsalImage*>(self)->size = size;
        return std::realloc(memory, size);
    }
    static herr_t release(void* memory, H5FD_file_image_op_t operation, void* self) {
        auto& made = *static_cast<RehearsalImage*>(self);
        if (operation == H5FD_FILE_IMAGE_OP_FILE_CLOSE && memory != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(memory);
            made.image.assign(bytes, bytes + made.size);
        }
        std::free(memory);
        return 0;
    }
};

// Writes the rehearsal container's content into `file`: the kinds of
// objects a beamline file holds, small.
bool write_rehearsal(hid_t file) {
    constexpr hsize_t kPoints = 64;
    constexpr hsize_t kChunk = 16;
    const hsize_t one = 1;
    const hsize_t plane[2] = {4, kPoints / 4};
    double energy[kPoints];
    std::int32_t counts[kPoints];
    for (hsize_t i = 0; i < kPoints; ++i) {
        energy[i] = 7000.0 + static_cast<double>(i);
        counts[i] = static_cast<std::int32_t>(1000 + i);
    }
    Handle parents(H5Pcreate(H5P_LINK_CREATE));
    Handle line(H5Screate_simple(1, &kPoints, nullptr));
    Handle square(H5Screate_simple(2, plane, nullptr));
    Handle scalar(H5Screate(H5S_SCALAR));
    Handle pair(H5Screate_simple(1, &one, nullptr));
    Handle fixed(H5Tcopy(H5T_C_S1));
    Handle varying(H5Tcopy(H5T_C_S1));
    Handle chunked(H5Pcreate(H5P_DATASET_CREATE));
    Handle compact(H5Pcreate(H5P_DATASET_CREATE));
    if (!parents.valid() || H5Pset_create_intermediate_group(parents.get(), 1) < 0 || !line.valid() ||
        !square.valid() || !scalar.valid() || !pair.valid() || !fixed.valid() || H5Tset_size(fixed.get(), 8) < 0 ||
        !varying.valid() || H5Tset_size(varying.get(), H5T_VARIABLE) < 0 ||
        H5Tset_cset(varying.get(), H5T_CSET_UTF8) < 0 || !chunked.valid() ||
        H5Pset_chunk(chunked.get(), 1, &kChunk) < 0 || H5Pset_shuffle(chunked.get()) < 0 ||
        H5Pset_deflate(chunked.get(), 1) < 0 || !compact.valid() || H5Pset_layout(compact.get(), H5D_COMPACT) < 0) {
        return false;
    }
    const auto dataset = [&](const char* path, hid_t stored, hid_t memory, hid_t space, hid_t create,
                             const void* values) {
        Handle made(H5Dcreate2(file, path, stored, space, parents.get(), create, H5P_DEFAULT));
        return made.valid() && H5Dwrite(made.get(), memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0;
    };
    const auto attribute = [&](const char* object, const char* name, hid_t type, hid_t space, const void* value) {
        Handle made(H5Acreate_by_name(file, object, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        return made.valid() && H5Awrite(made.get(), type, value) >= 0;
    };
    const char* units = "eV";
    const char* nx_class = "NXentry\0";
    const double scale = 1.0;
    if (!dataset("/entry/data/energy", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, line.get(), H5P_DEFAULT, energy) ||
        !dataset("/entry/data/i0", H5T_STD_I32LE, H5T_NATIVE_INT32, line.get(), chunked.get(), counts) ||
        !dataset("/entry/data/it", H5T_IEEE_F32LE, H5T_NATIVE_DOUBLE, line.get(), compact.get(), energy) ||
        !dataset("/entry/instrument/detector/frame", H5T_STD_U16LE, H5T_NATIVE_INT32, square.get(), H5P_DEFAULT,
                 counts) ||
        !attribute("/entry", "NX_class", fixed.get(), scalar.get(), nx_class) ||
        !attribute("/entry/data/energy", "units", varying.get(), scalar.get(), &units) ||
        !attribute("/entry/data/i0", "scale", H5T_NATIVE_DOUBLE, pair.get(), &scale) ||
        H5Lcreate_soft("/entry/data/energy", file, "/entry/energy", H5P_DEFAULT, H5P_DEFAULT) < 0 ||
        H5Lcreate_external("elsewhere.h5", "/data", file, "/entry/outside", H5P_DEFAULT, H5P_DEFAULT) < 0) {
        return false;
    }
    // Enough links in one group for the newer formats to keep them in dense storage.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "/entry/channels/c" + std::to_string(i);
        if (!dataset(name.c_str(), H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, line.get(), H5P_DEFAULT, energy)) return false;
    }
    return H5Fflush(file, H5F_SCOPE_LOCAL) >= 0;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> Container::rehearsal_images() {
    std::vector<std::vector<std::uint8_t>> images;
    if (!prepare()) return images;
    for (const bool latest : {false, true}) {
        RehearsalImage made;
        {
            Handle access(H5Pcreate(H5P_FILE_ACCESS));
            H5FD_file_image_callbacks_t callbacks = {RehearsalImage::allocate, RehearsalImage::copy,
                                                     RehearsalImage::resize,   RehearsalImage::release,
                                                     udata_copy,               udata_free,
                                                     &made};
            if (!access.valid() || H5Pset_fapl_core(access.get(), 1 << 16, false) < 0 ||
                H5Pset_file_image_callbacks(access.get(), &callbacks) < 0 ||
                (latest && H5Pset_libver_bounds(access.get(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST) < 0)) {
                break;
            }
            // Nothing reaches the file system: the core driver keeps the file in memory.
            Handle file(H5Fcreate("/dev/null/velmora-rehearsal", H5F_ACC_TRUNC, H5P_DEFAULT, access.get()));
            if (!file.valid() || !write_rehearsal(file.get())) break;
        }
        // Taken as the file closes, when its superblock no longer says it is open.
        if (made.image.empty()) break;
        images.push_back(std::move(made.image));
    }
    quiet();
    H5Eclear2(H5E_DEFAULT);
    return images;
}

}  // namespace measurement::hdf5
