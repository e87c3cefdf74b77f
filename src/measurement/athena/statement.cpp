#include "measurement/athena/statement.h"

#include "measurement/util/unicode.h"

namespace measurement::athena {

void StatementScan::feed(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (quote_ != 0) {
            // Non-ASCII bytes are neither quotes nor backslashes; a backslash
            // before a multi-byte character makes its first byte inert, which
            // has the same effect.
            ++pos;
            if (inert_) {
                inert_ = false;
            } else if (c == '\\') {
                inert_ = true;
            } else if (c == quote_) {
                quote_ = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote_ = c;
            ends_with_semicolon_ = false;
            ++pos;
        } else if (c == ';') {
            ends_with_semicolon_ = true;
            ++pos;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            ++pos;
        } else if (!util::is_white_space(util::next_scalar(text, pos))) {
            ends_with_semicolon_ = false;
        }
    }
}

bool statement_complete(std::string_view text) {
    StatementScan scan;
    scan.feed(text);
    return scan.complete();
}

}  // namespace measurement::athena
