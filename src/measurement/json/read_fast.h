// The JSON reader's fast path for valid documents, on simdjson (the only
// user of that library). It reports no faults: on any failure the caller
// reads the text again with the positioned reader, which names the fault.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "measurement/json/read.h"
#include "measurement/json/value.h"

namespace measurement::json {

// The value of `text` when it is one valid JSON value within `options`
// (depth, value count, repeated keys); nothing otherwise. `counted`, when
// given, receives the number of values counted against `options.max_values`.
std::optional<Value> read_valid(std::string_view text, const ReadOptions& options, std::size_t* counted = nullptr);

// One value of a document read by `FastParser::read_view`, looked at where
// it lies in the parser's buffers: nothing is copied until asked for. A
// view stays valid until its parser reads another text.
class FastView {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind kind() const;
    // A number of any kind as a double; false when not a number.
    bool number(double& out) const;
    // The text of a string (unescaped); empty for any other kind.
    std::string_view string() const;
    // The last member named `key` (of repeated keys the last counts, as in a
    // generic value); nothing when absent or not an object.
    std::optional<FastView> find(std::string_view key) const;
    // The elements of an array in order (none for any other kind); `out` is
    // replaced, its capacity kept for the next array.
    void elements(std::vector<FastView>& out) const;
    // The members of an object in text order, repeated keys included.
    void members(std::vector<std::pair<std::string_view, FastView>>& out) const;
    // The generic value, as `read` would have built it.
    Value value() const;

private:
    friend class FastParser;
    // The parser's own element handle, kept as bytes so that its library
    // stays inside read_fast.cpp.
    alignas(8) unsigned char element_[16];
};

// The fast path's parser for a caller that reads many texts in a row: its
// buffers are made once and grow to the largest text read.
class FastParser {
public:
    // Bytes past a text's end that the parser may read when told it may.
    static constexpr std::size_t kPadding = 64;

    FastParser();
    ~FastParser();
    FastParser(const FastParser&) = delete;
    FastParser& operator=(const FastParser&) = delete;

    // As `read_valid` above. With `padded`, kPadding bytes after the text
    // are readable (whatever they hold), and the text is read in place
    // instead of being copied into a padded buffer first.
    std::optional<Value> read_valid(std::string_view text, const ReadOptions& options, std::size_t* counted = nullptr,
                                    bool padded = false);

    // The root of `text` for reading through views, when `text` is one valid
    // JSON value within `max_values` values (counted as `read` counts them)
    // and the depth limit; nothing otherwise (the caller then reads it with
    // `read`, which names the fault).
    std::optional<FastView> read_view(std::string_view text, std::size_t max_values, bool padded = false);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace measurement::json
