/*
 * Implements the Value helpers that read the variant: number conversion, key lookup, exact
 * comparison and member sorting. Lookup in find relies on members being in ascending key order
 * with unique keys, which sort_members establishes. The comparison in identical checks the kinds
 * first and then compares contents recursively, including object keys in order.
 */
#include "measurement/json/value.h"

#include <algorithm>
#include <bit>

namespace measurement::json {

// Integers are converted to double, which rounds magnitudes above 2^53; for example, 2^53+1
// becomes 2^53.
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
    // The binary search needs members sorted by key; with repeats left in, it would return the
    // first of them instead of the last.
    const auto it = std::lower_bound(members->begin(), members->end(), key,
                                     [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
    if (it == members->end() || it->key != key) return nullptr;
    return &it->value;
}

bool identical(const Value& a, const Value& b) {
    // Matching indexes make the std::get calls on b below safe from throwing; for example, uint64
    // 1 and double 1.0 differ here.
    if (a.data.index() != b.data.index()) return false;
    if (const auto* x = std::get_if<double>(&a.data)) {
        // Comparing bits makes 0.0 and -0.0 differ, while a NaN matches any NaN of the same bits.
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b.data));
    }
    if (const auto* x = a.array()) {
        const Array& y = *b.array();
        // The four-iterator std::equal also fails when the lengths differ.
        return std::equal(x->begin(), x->end(), y.begin(), y.end(), identical);
    }
    if (const auto* x = a.floats()) {
        const Floats& y = *b.floats();
        return std::equal(x->begin(), x->end(), y.begin(), y.end(), [](double m, double n) {
            return std::bit_cast<std::uint64_t>(m) == std::bit_cast<std::uint64_t>(n);
        });
    }
    if (const auto* x = a.object()) {
        const Object& y = *b.object();
        return std::equal(x->begin(), x->end(), y.begin(), y.end(), [](const Member& m, const Member& n) {
            return m.key == n.key && identical(m.value, n.value);
        });
    }
    if (const auto* x = a.string()) return *x == *b.string();
    if (const auto* x = std::get_if<bool>(&a.data)) return *x == std::get<bool>(b.data);
    if (const auto* x = std::get_if<std::uint64_t>(&a.data)) return *x == std::get<std::uint64_t>(b.data);
    if (const auto* x = std::get_if<std::int64_t>(&a.data)) return *x == std::get<std::int64_t>(b.data);
    return true;  // both null
}

std::size_t sort_members(Object& members) {
    const auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
    if (!std::is_sorted(members.begin(), members.end(), by_key)) {
        std::stable_sort(members.begin(), members.end(), by_key);
    }
    // stable_sort keeps each run of equal keys in input order, so skipping all but the run's end
    // keeps the last repeat; for example, keys a,b,a become a,a,b, then a,b, and 1 is returned.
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
