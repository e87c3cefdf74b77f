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

}  // namespace measurement::json
