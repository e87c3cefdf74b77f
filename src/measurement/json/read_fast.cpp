#include "measurement/json/read_fast.h"

#include <simdjson.h>

#include <algorithm>
#include <string>
#include <vector>

namespace measurement::json {

namespace {

struct Field {
    std::string_view key;
    simdjson::dom::element value;
};

bool by_key(const Field& a, const Field& b) { return a.key < b.key; }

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
            case simdjson::dom::element_type::STRING: out.data = std::string(std::string_view(element)); return true;
            case simdjson::dom::element_type::ARRAY: {
                const simdjson::dom::array items(element);
                Array array;
                array.reserve(items.size());
                for (const simdjson::dom::element item : items) {
                    if (!build(item, array.emplace_back())) return false;
                }
                out.data = std::move(array);
                return true;
            }
            case simdjson::dom::element_type::OBJECT: {
                // Members are put in key order as views first, so that the
                // built values are never moved; of repeated keys the last stays.
                const simdjson::dom::object fields(element);
                std::vector<Field> order;
                order.reserve(fields.size());
                for (const simdjson::dom::key_value_pair field : fields) order.push_back({field.key, field.value});
                if (!std::is_sorted(order.begin(), order.end(), by_key)) {
                    std::stable_sort(order.begin(), order.end(), by_key);
                }
                Object members;
                members.reserve(order.size());
                for (std::size_t i = 0; i < order.size(); ++i) {
                    if (i + 1 < order.size() && order[i + 1].key == order[i].key) {
                        // A refused repeat is reported by the positioned reader.
                        if (options_.duplicates == DuplicateKeys::Reject) return false;
                        Value dropped;  // still counted, as the positioned reader counts it
                        if (!build(order[i].value, dropped)) return false;
                        continue;
                    }
                    Member& member = members.emplace_back();
                    member.key = std::string(order[i].key);
                    if (!build(order[i].value, member.value)) return false;
                }
                out.data = std::move(members);
                return true;
            }
        }
        return false;
    }

    std::size_t counted() const { return values_; }

private:
    const ReadOptions& options_;
    std::size_t values_ = 0;
};

}  // namespace

std::optional<Value> read_valid(std::string_view text, const ReadOptions& options, std::size_t* counted) {
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), kMaxDepth) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
    Value value;
    Builder builder(options);
    if (!builder.build(root, value)) return std::nullopt;
    if (counted) *counted = builder.counted();
    return value;
}

}  // namespace measurement::json
