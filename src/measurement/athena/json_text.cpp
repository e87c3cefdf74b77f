/*
 * Renders a generic JSON value as compact text. write_value dispatches on the value's variant to
 * Writer, whose overloads append scalars directly and call back into write_value for array items
 * and object member values, so the recursion follows the value's own nesting. Strings and doubles
 * use the document writer's helpers, and a bare comma separates items, with no white space.
 */
#include "measurement/athena/json_text.h"

#include <variant>

#include "measurement/json/write.h"

namespace measurement::athena {

namespace {

struct Writer {
    std::string& out;

    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(bool value) const { out += value ? "true" : "false"; }
    void operator()(std::uint64_t value) const { out += std::to_string(value); }
    void operator()(std::int64_t value) const { out += std::to_string(value); }
    void operator()(double value) const { json::write_float(out, value); }
    void operator()(const std::string& value) const { json::write_string(out, value); }
    void operator()(const json::Array& items) const {
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += ',';
            write_value(out, items[i]);
        }
        out += ']';
    }
    // Floats is an array kind that holds bare doubles; each item is written with the same float
    // rule as a single double value.
    void operator()(const json::Floats& items) const {
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += ',';
            json::write_float(out, items[i]);
        }
        out += ']';
    }
    void operator()(const json::Object& members) const {
        out += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out += ',';
            json::write_string(out, members[i].key);
            out += ':';
            write_value(out, members[i].value);
        }
        out += '}';
    }
};

}  // namespace

void write_value(std::string& out, const json::Value& value) { std::visit(Writer{out}, value.data); }

}  // namespace measurement::athena
