// The JSON reader's fast path for valid documents, on simdjson (the only
// user of that library). It reports no faults: on any failure the caller
// reads the text again with the positioned reader, which names the fault.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "measurement/json/read.h"
#include "measurement/json/value.h"

namespace measurement::json {

// The value of `text` when it is one valid JSON value within `options`
// (depth, value count, repeated keys); nothing otherwise. `counted`, when
// given, receives the number of values counted against `options.max_values`.
std::optional<Value> read_valid(std::string_view text, const ReadOptions& options, std::size_t* counted = nullptr);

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

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace measurement::json
