// The one failure type of measurement reading: a single user-facing message.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"

namespace measurement {

struct ReadError {
    std::string message;

    ReadError() = default;
    explicit ReadError(std::string text) : message(std::move(text)) {}

    const std::string& what() const { return message; }
};

template <class T>
using ReadResult = base::Result<T, ReadError>;

// Shorthand for returning a failure: `return fail("…");`
inline base::Unexpected<ReadError> fail(std::string message) {
    return base::unexpected(ReadError(std::move(message)));
}

}  // namespace measurement
