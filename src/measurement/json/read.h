// The one JSON reader of the project. Every error message ends
// " at line L column C" (L from 1; C = bytes from the line's start up to and
// including the byte where the fault was found, 0 when nothing of the line
// was read).
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "base/result.h"
#include "measurement/json/value.h"

namespace measurement::json {

// Arrays and objects may nest 127 deep; the 128th level fails.
inline constexpr std::size_t kMaxDepth = 127;

enum class DuplicateKeys {
    LastWins,  // a repeated key replaces the earlier member, as for any generic object
    Reject,    // a repeated key at any depth fails with ErrorKind::DuplicateKey
};

struct ReadOptions {
    DuplicateKeys duplicates = DuplicateKeys::LastWins;
    // Values counted while parsing (every scalar, array and object); going
    // past the cap stops the parse with ErrorKind::ValueLimit before the
    // document is built.
    std::size_t max_values = std::numeric_limits<std::size_t>::max();
    // Arrays of floats alone (each a number with a fraction or an exponent)
    // become Floats on the fast path, for readers that take a long list of
    // floats as numbers only; every element still counts as a value. The
    // positioned reader always builds arrays of values.
    bool float_lists = false;
};

enum class ErrorKind { Syntax, Depth, DuplicateKey, ValueLimit };

struct ReadFailure {
    ErrorKind kind = ErrorKind::Syntax;
    std::string message;  // full text, position included
    std::string key;      // the repeated key (DuplicateKey only), raw
    std::size_t line = 0;
    std::size_t column = 0;
};

// Exactly one value with optional white space around it; anything after it
// is an error. Lone surrogate escapes are rejected. A number without
// fraction or exponent is an integer, so "-0" is the unsigned zero here
// (the event tape of events.h keeps it as the float -0.0).
base::Result<Value, ReadFailure> read(std::string_view text, const ReadOptions& options = {});

// The same, on the positioned reader alone (no fast path): the reference
// that the fast path must agree with, value for value and fault for fault.
base::Result<Value, ReadFailure> read_positioned(std::string_view text, const ReadOptions& options = {});

}  // namespace measurement::json
