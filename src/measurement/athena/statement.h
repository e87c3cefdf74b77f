// Whether a statement of a project dump is complete: its last character
// outside quotes that is not white space is ";", and no quote is open.
// Brackets and braces are not counted.
#pragma once

#include <string_view>

namespace measurement::athena {

// Scan state of a statement that grows line by line: only appended text is
// scanned, and the answer is the same as scanning the whole text again.
class StatementScan {
public:
    // Continues the scan over `text` (whole UTF-8 characters).
    void feed(std::string_view text);
    bool complete() const { return quote_ == 0 && ends_with_semicolon_; }

private:
    char quote_ = 0;        // the open quote, or 0
    bool inert_ = false;    // inside a quote, right after a backslash
    bool ends_with_semicolon_ = false;
};

// True when `text` is a complete statement; an empty text is not.
bool statement_complete(std::string_view text);

}  // namespace measurement::athena
