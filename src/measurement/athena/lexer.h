// The character reader of statement right-hand sides: lists, brace blocks,
// quoted strings and bare words. Failures are AthenaParse errors at the
// statement's line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/io_error.h"
#include "base/result.h"
#include "measurement/athena/value.h"

namespace measurement::athena {

class Lexer {
public:
    // `kept_values` counts the list members built for the whole project; a
    // list that takes it past kMaxValues fails.
    Lexer(std::string_view text, std::size_t line, std::size_t& kept_values)
        : text_(text), line_(line), kept_values_(kept_values) {}

    // Skips Unicode white space and commas.
    void skip_separators();

    // The next value into `out` (its storage reused); false at the end of the text.
    base::Result<bool, base::IOError> value(AthenaValue& out);

    // One step of a sequence closed by `closing` (")" or "]"; '\0' for none,
    // the sequence then ending with the text): false once the sequence is
    // over, the closing character consumed; otherwise the next member is in `out`.
    base::Result<bool, base::IOError> member(char closing, AthenaValue& out);

    // A member of a sequence that ends with the text, for lists read one
    // member at a time: a Word, or a Quoted without escapes, is given as a
    // view of the text in `plain` and nothing is copied; any other value is
    // read into `out` (plain.kind Other). False at the end of the text.
    struct PlainMember {
        enum class Kind { Word, Quoted, Other };
        std::string_view text;
        Kind kind = Kind::Other;
    };
    base::Result<bool, base::IOError> plain_member(PlainMember& plain, AthenaValue& out);

    // All members up to `closing`, as above.
    base::Result<List, base::IOError> sequence(char closing);

private:
    base::IOError error(std::string text) const { return base::IOError::athena_parse(line_, std::move(text)); }
    base::Result<bool, base::IOError> brace_block(AthenaValue& out);
    // The bare word at the position; empty fails with "unexpected character".
    base::Result<std::string_view, base::IOError> bare_word();
    base::Result<bool, base::IOError> quoted(AthenaValue& out);
    // An escape starting at the backslash at pos_, appended to `out`.
    void escape(char quote, std::string& out);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_;
    std::size_t depth_ = 0;  // open lists around the current position
    std::size_t& kept_values_;
};

// The members of a parenthesised list "( … )" (white space around it
// allowed); anything else fails with "expected a parenthesised list".
base::Result<List, base::IOError> parse_list(std::string_view text, std::size_t line, std::size_t& kept_values);

}  // namespace measurement::athena
