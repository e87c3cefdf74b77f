// Common shape of the typed errors: a case tag plus the rendered display
// text. The display text is the only user-facing form of an error.
#pragma once

#include <string>
#include <utility>

namespace base {

template <class Kind>
class TypedError {
public:
    TypedError() = default;
    TypedError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind() const { return kind_; }
    const std::string& to_string() const { return text_; }

private:
    Kind kind_{};
    std::string text_;
};

}  // namespace base
