// Generic JSON values as the readers see them: numbers keep their kind
// (unsigned, signed or float) and object members are held in ascending
// key-byte order.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace measurement::json {

struct Member;
struct Value;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // sorted by key bytes, keys unique
// An array whose elements are all floats (numbers written with a fraction
// or an exponent), kept without a value each: made only when a reader asks
// for it (see ReadOptions::float_lists).
using Floats = std::vector<double>;

struct Value {
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object, Floats> data;

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
    const std::string* string() const { return std::get_if<std::string>(&data); }
    const Array* array() const { return std::get_if<Array>(&data); }
    const Object* object() const { return std::get_if<Object>(&data); }
    const Floats* floats() const { return std::get_if<Floats>(&data); }
    // A number of any kind as a double; nullptr when not a number.
    bool number(double& out) const;
    // The member named `key` of an object; nullptr when absent or not an object.
    const Value* find(std::string_view key) const;
};

struct Member {
    std::string key;
    Value value;
};

// True when both are the same value: the same kinds of numbers, floats of
// the same bits, members of the same keys in the same order.
bool identical(const Value& a, const Value& b);

// Puts members in key-byte order; of repeated keys only the last stays.
// Returns how many repeats were dropped.
std::size_t sort_members(Object& members);

}  // namespace measurement::json
