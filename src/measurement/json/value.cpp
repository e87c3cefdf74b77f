#include "measurement/json/value.h"

#include <algorithm>

namespace measurement::json {

bool Value::number(double& out) const {
    if (const auto* u = std::get_if<std::uint64_t>(&data)) {
        out = static_cast<double>(*u);
        return true;
    }
    if (const auto* i = std::get_if<std::int64_t>(&data)) {
        out = static_cast<double>(*i);
        return true;
    }
    if (const auto* f = std::get_if<double>(&data)) {
        out = *f;
        return true;
    }
    return false;
}

const Value* Value::find(std::string_view key) const {
    const Object* members = object();
    if (members == nullptr) return nullptr;
    const auto it = std::lower_bound(members->begin(), members->end(), key,
                                     [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
    if (it == members->end() || it->key != key) return nullptr;
    return &it->value;
}

std::size_t sort_members(Object& members) {
    const auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
    if (!std::is_sorted(members.begin(), members.end(), by_key)) {
        std::stable_sort(members.begin(), members.end(), by_key);
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        if (out != i) members[out] = std::move(members[i]);
        ++out;
    }
    const std::size_t dropped = members.size() - out;
    members.resize(out);
    return dropped;
}

}  // namespace measurement::json
