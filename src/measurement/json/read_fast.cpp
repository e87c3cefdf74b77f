#include "measurement/json/read_fast.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace measurement::json {

namespace {

// The first eight bytes of a key as a number that orders as they do (the
// first byte highest, zeros after a shorter key): keys of different
// prefixes are ordered without comparing their bytes one by one.
std::uint64_t key_prefix(std::string_view key) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 8));
    std::uint64_t prefix = 0;
    for (const unsigned char byte : bytes) prefix = (prefix << 8) | byte;
    return prefix;
}

struct Field {
    std::string_view key;
    simdjson::dom::element value;
    std::size_t position = 0;  // in its object, so that repeated keys keep their order
    std::uint64_t prefix = 0;  // key_prefix(key)
};

bool by_key(const Field& a, const Field& b) { return a.prefix != b.prefix ? a.prefix < b.prefix : a.key < b.key; }
bool by_key_then_position(const Field& a, const Field& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int order = a.key.compare(b.key);
    return order < 0 || (order == 0 && a.position < b.position);
}

class Builder {
public:
    explicit Builder(const ReadOptions& options) : options_(options) {}

    bool build(simdjson::dom::element element, Value& out) {
        if (++values_ > options_.max_values) return false;
        switch (element.type()) {
            case simdjson::dom::element_type::NULL_VALUE: out.data = nullptr; return true;
            case simdjson::dom::element_type::BOOL: out.data = bool(element); return true;
            case simdjson::dom::element_type::INT64: {
                // "-0" arrives as 0 and is the unsigned zero, as on the positioned way.
                const std::int64_t v = std::int64_t(element);
                if (v >= 0) {
                    out.data = static_cast<std::uint64_t>(v);
                } else {
                    out.data = v;
                }
                return true;
            }
            case simdjson::dom::element_type::UINT64: out.data = std::uint64_t(element); return true;
            case simdjson::dom::element_type::DOUBLE: out.data = double(element); return true;
            case simdjson::dom::element_type::STRING: {
                const std::string_view text(element);
                out.data.emplace<std::string>(text.data(), text.size());
                return true;
            }
            case simdjson::dom::element_type::ARRAY: {
                const simdjson::dom::array items(element);
                if (const std::size_t count = options_.float_lists ? float_count(items) : 0; count > 0) {
                    if (count > options_.max_values - values_) return false;
                    values_ += count;
                    Floats floats;
                    floats.reserve(count);
                    for (const simdjson::dom::element item : items) floats.push_back(double(item));
                    out.data = std::move(floats);
                    return true;
                }
                Array array;
                array.reserve(items.size());
                for (const simdjson::dom::element item : items) {
                    if (!append(item, array)) return false;
                }
                out.data = std::move(array);
                return true;
            }
            case simdjson::dom::element_type::OBJECT: {
                // Members are put in key order as views first, so that the
                // built values are never moved; of repeated keys the last
                // stays. The views of all open objects share one stack.
                const simdjson::dom::object fields(element);
                const std::size_t first = fields_.size();
                for (const simdjson::dom::key_value_pair field : fields) {
                    fields_.push_back({field.key, field.value, fields_.size() - first, key_prefix(field.key)});
                }
                const std::size_t count = fields_.size() - first;
                sort_fields(first);
                Object members;
                members.reserve(count);
                for (std::size_t i = 0; i < count; ++i) {
                    const Field field = fields_[first + i];  // a copy: building below may grow the stack
                    if (i + 1 < count && fields_[first + i + 1].key == field.key) {
                        // A refused repeat is reported by the positioned reader.
                        if (options_.duplicates == DuplicateKeys::Reject) return false;
                        Value dropped;  // still counted, as the positioned reader counts it
                        if (!build(field.value, dropped)) return false;
                        continue;
                    }
                    Member& member = members.emplace_back();
                    member.key = std::string(field.key);
                    if (!build(field.value, member.value)) return false;
                }
                fields_.resize(first);
                out.data = std::move(members);
                return true;
            }
        }
        return false;
    }

    std::size_t counted() const { return values_; }

    // One array element: scalars, the bulk of stored arrays, are made in
    // place; arrays and objects are built in a new element.
    bool append(simdjson::dom::element item, Array& array) {
        const simdjson::dom::element_type type = item.type();
        if (type != simdjson::dom::element_type::DOUBLE && type != simdjson::dom::element_type::STRING) {
            return build(item, array.emplace_back());
        }
        if (++values_ > options_.max_values) return false;
        if (type == simdjson::dom::element_type::DOUBLE) {
            array.push_back(Value{double(item)});
        } else {
            const std::string_view text(item);
            array.emplace_back().data.emplace<std::string>(text.data(), text.size());
        }
        return true;
    }

private:
    // The number of elements of an array of floats alone; 0 for any other.
    static std::size_t float_count(const simdjson::dom::array& items) {
        std::size_t count = 0;
        for (const simdjson::dom::element item : items) {
            if (item.type() != simdjson::dom::element_type::DOUBLE) return 0;
            ++count;
        }
        return count;
    }

    // Stable key order of the stack's fields from `first` on, without the
    // buffer a merge sort makes: insertion for the few members of most objects.
    void sort_fields(std::size_t first) {
        const auto begin = fields_.begin() + static_cast<std::ptrdiff_t>(first);
        if (std::is_sorted(begin, fields_.end(), by_key)) return;
        if (fields_.end() - begin > kInsertionSortLimit) {
            // Many members: an unstable sort made stable by the positions,
            // which needs no buffer either.
            std::sort(begin, fields_.end(), by_key_then_position);
            return;
        }
        for (auto it = begin + 1; it != fields_.end(); ++it) {
            const Field field = *it;
            auto hole = it;
            for (; hole != begin && by_key(field, *(hole - 1)); --hole) *hole = *(hole - 1);
            *hole = field;
        }
    }

    static constexpr std::ptrdiff_t kInsertionSortLimit = 64;

    const ReadOptions& options_;
    std::vector<Field> fields_;  // members of the open objects, innermost last
    std::size_t values_ = 0;
};

// Values of `element` and all below it, counted as the builder counts them
// (keys not); stops early once past `limit`.
std::size_t count_values(simdjson::dom::element element, std::size_t limit, std::size_t counted) {
    if (++counted > limit) return counted;
    switch (element.type()) {
        case simdjson::dom::element_type::ARRAY:
            for (const simdjson::dom::element item : simdjson::dom::array(element)) {
                counted = count_values(item, limit, counted);
                if (counted > limit) break;
            }
            break;
        case simdjson::dom::element_type::OBJECT:
            for (const simdjson::dom::key_value_pair field : simdjson::dom::object(element)) {
                counted = count_values(field.value, limit, counted);
                if (counted > limit) break;
            }
            break;
        default: break;
    }
    return counted;
}

static_assert(sizeof(simdjson::dom::element) <= 16 && alignof(simdjson::dom::element) <= 8);
static_assert(std::is_trivially_copyable_v<simdjson::dom::element>);

simdjson::dom::element element_of(const unsigned char* bytes) {
    simdjson::dom::element element;
    std::memcpy(static_cast<void*>(&element), bytes, sizeof element);
    return element;
}

FastView view_of(simdjson::dom::element element) {
    FastView view;
    std::memcpy(static_cast<void*>(&view), &element, sizeof element);
    return view;
}

}  // namespace

static_assert(FastParser::kPadding == simdjson::SIMDJSON_PADDING);

FastView::Kind FastView::kind() const {
    switch (element_of(element_).type()) {
        case simdjson::dom::element_type::NULL_VALUE: return Kind::Null;
        case simdjson::dom::element_type::BOOL: return Kind::Bool;
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::DOUBLE: return Kind::Number;
        case simdjson::dom::element_type::STRING: return Kind::String;
        case simdjson::dom::element_type::ARRAY: return Kind::Array;
        case simdjson::dom::element_type::OBJECT: return Kind::Object;
    }
    return Kind::Null;
}

bool FastView::number(double& out) const {
    const simdjson::dom::element element = element_of(element_);
    switch (element.type()) {
        case simdjson::dom::element_type::INT64: out = static_cast<double>(std::int64_t(element)); return true;
        case simdjson::dom::element_type::UINT64: out = static_cast<double>(std::uint64_t(element)); return true;
        case simdjson::dom::element_type::DOUBLE: out = double(element); return true;
        default: return false;
    }
}

std::string_view FastView::string() const {
    const simdjson::dom::element element = element_of(element_);
    if (element.type() != simdjson::dom::element_type::STRING) return {};
    return std::string_view(element);
}

std::optional<FastView> FastView::find(std::string_view key) const {
    const simdjson::dom::element element = element_of(element_);
    if (element.type() != simdjson::dom::element_type::OBJECT) return std::nullopt;
    std::optional<FastView> found;
    for (const simdjson::dom::key_value_pair field : simdjson::dom::object(element)) {
        if (field.key == key) found = view_of(field.value);
    }
    return found;
}

void FastView::elements(std::vector<FastView>& out) const {
    out.clear();
    const simdjson::dom::element element = element_of(element_);
    if (element.type() != simdjson::dom::element_type::ARRAY) return;
    const simdjson::dom::array items(element);
    out.reserve(items.size());
    for (const simdjson::dom::element item : items) out.push_back(view_of(item));
}

void FastView::members(std::vector<std::pair<std::string_view, FastView>>& out) const {
    out.clear();
    const simdjson::dom::element element = element_of(element_);
    if (element.type() != simdjson::dom::element_type::OBJECT) return;
    for (const simdjson::dom::key_value_pair field : simdjson::dom::object(element)) {
        out.emplace_back(field.key, view_of(field.value));
    }
}

Value FastView::value() const {
    const ReadOptions options;
    Builder builder(options);
    Value out;
    builder.build(element_of(element_), out);  // cannot fail: unlimited, repeats kept last
    return out;
}

struct FastParser::State {
    simdjson::dom::parser parser;
    bool allocated = false;

    // The root of `text`; false when it is no valid JSON within the depth limit.
    bool parse(std::string_view text, bool padded, simdjson::dom::element& root) {
        // The depth limit is set with the first buffers; later texts only grow them.
        if (!allocated || parser.capacity() < text.size()) {
            if (parser.allocate(std::max(text.size(), parser.capacity()), kMaxDepth) != simdjson::SUCCESS) return false;
            allocated = true;
        }
        return parser.parse(text.data(), text.size(), !padded).get(root) == simdjson::SUCCESS;
    }
};

FastParser::FastParser() : state_(std::make_unique<State>()) {}
FastParser::~FastParser() = default;

std::optional<Value> FastParser::read_valid(std::string_view text, const ReadOptions& options, std::size_t* counted,
                                            bool padded) {
    simdjson::dom::element root;
    if (!state_->parse(text, padded, root)) return std::nullopt;
    Value value;
    Builder builder(options);
    if (!builder.build(root, value)) return std::nullopt;
    if (counted) *counted = builder.counted();
    return value;
}

std::optional<FastView> FastParser::read_view(std::string_view text, std::size_t max_values, bool padded) {
    simdjson::dom::element root;
    if (!state_->parse(text, padded, root)) return std::nullopt;
    // Each value begins with a byte of its own, so a text no longer than the
    // cap cannot pass it and is not counted.
    if (text.size() > max_values && count_values(root, max_values, 0) > max_values) return std::nullopt;
    return view_of(root);
}

std::optional<Value> read_valid(std::string_view text, const ReadOptions& options, std::size_t* counted) {
    FastParser parser;
    return parser.read_valid(text, options, counted);
}

}  // namespace measurement::json
