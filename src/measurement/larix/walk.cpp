/*
 * Walks a parsed symbol value depth first, keeping a slash path to the current node, and turns
 * each stored array, an object whose "__class__" string is "Array" or "b64ndarray", into a dataset
 * tagged with its symbol and appended to the document. Objects and arrays are descended member by
 * member; lists of floats are counted in one step rather than visited. Each visit counts against
 * the session-wide walk limit and each level against kMaxWalkDepth, so one SessionCounters bounds
 * all symbols together. Path segments are escaped with "~0" for "~" and "~1" for "/".
 */
#include "measurement/larix/walk.h"

#include <algorithm>

#include "measurement/larix/array.h"
#include "measurement/larix/error.h"

namespace measurement::larix {

namespace {

bool is_stored_array(const json::Value& value) {
    const auto* type = value.find("__class__");
    const auto* name = type ? type->string() : nullptr;
    return name && (*name == "Array" || *name == "b64ndarray");
}

// Restores the path to its length on entry when a member's walk returns.
class PathSegment {
public:
    // Each member's walk appends its segment after this is made; the destructor cuts the path back
    // on every return, success or failure.
    explicit PathSegment(std::string& path) : path_(path), length_(path.size()) {}
    ~PathSegment() { path_.resize(length_); }

private:
    std::string& path_;
    std::size_t length_;
};

}  // namespace

// Example: "a~/b" becomes "a~0~1b".
void append_escaped(std::string& out, std::string_view name) {
    for (const char c : name) {
        if (c == '~') {
            out.append("~0");
        } else if (c == '/') {
            out.append("~1");
        } else {
            out.push_back(c);
        }
    }
}

std::string escaped_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    append_escaped(out, name);
    return out;
}

ReadResult<void> walk(const json::Value& value, std::string& path, std::string_view symbol, std::size_t depth,
                      SessionCounters& counters, Measurement& document) {
    // Counted before the check, so the visit that passes the limit is the one named in the
    // failure.
    ++counters.walked_values;
    if (depth > kMaxWalkDepth || counters.walked_values > kMaxWalkNodes) {
        return failure(path, "object nesting/node limit exceeded");
    }
    if (const auto* object = value.object()) {
        // A stored array is one value: its members are decoded, not walked.
        if (is_stored_array(value)) {
            auto decoded = array::decode(value, path, counters);
            if (!decoded) return base::unexpected(std::move(decoded).error());
            decoded->dataset.attributes["larix.symbol"] = std::string(symbol);
            if (decoded->rounded) {
                document.warnings.push_back("Larix " + path +
                                            ": integers outside exact f64 precision have rounded numeric views; exact "
                                            "dtype bytes remain in larix.bytes_base64.");
            }
            document.datasets.push_back(std::move(decoded->dataset));
            return {};
        }
        for (const auto& member : *object) {
            // The class tag is neither counted nor given a path.
            if (member.key == "__class__") continue;
            PathSegment segment(path);
            path.push_back('/');
            append_escaped(path, member.key);
            if (auto r = walk(member.value, path, symbol, depth + 1, counters, document); !r) return r;
        }
    } else if (const auto* floats = value.floats()) {
        // Each float is a value of its own below the list, as in an array
        // of values; none holds anything more.
        if (floats->empty()) return {};
        // Example: with 999,990 values counted and a list of 20 floats, room is 10, so element 10
        // is the fault, the path ends "/10" and the count rises by 11, as if elements 0 to 10 had
        // each been visited.
        std::size_t fault = floats->size();  // the element that passes a limit, if any
        // The elements sit one level below the list, so a list at depth 64 fails at its first
        // element.
        if (depth + 1 > kMaxWalkDepth) {
            fault = 0;
        } else if (floats->size() > kMaxWalkNodes - std::min(counters.walked_values, kMaxWalkNodes)) {
            fault = kMaxWalkNodes - counters.walked_values;
        }
        if (fault < floats->size()) {
            counters.walked_values += fault + 1;
            PathSegment segment(path);
            path.push_back('/');
            path.append(std::to_string(fault));
            return failure(path, "object nesting/node limit exceeded");
        }
        counters.walked_values += floats->size();
    } else if (const auto* array = value.array()) {
        for (std::size_t i = 0; i < array->size(); ++i) {
            PathSegment segment(path);
            path.push_back('/');
            path.append(std::to_string(i));
            if (auto r = walk((*array)[i], path, symbol, depth + 1, counters, document); !r) return r;
        }
    }
    return {};
}

}  // namespace measurement::larix
