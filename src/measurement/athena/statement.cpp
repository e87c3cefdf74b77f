#include "measurement/athena/statement.h"

#include "measurement/athena/byte_search.h"
#include "measurement/util/unicode.h"

namespace measurement::athena {

void StatementScan::feed(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (quote_ != 0) {
            // Non-ASCII bytes are neither quotes nor backslashes; a backslash
            // before a multi-byte character makes its first byte inert, which
            // has the same effect.
            if (inert_) {
                inert_ = false;
                ++p;
                continue;
            }
            p = find_either(p, end, quote_, '\\');
            if (p == end) return;
            if (*p == '\\') {
                inert_ = true;
            } else {
                quote_ = 0;
            }
            ++p;
            continue;
        }
        // Outside quotes only the last character before the next quote
        // matters, and a quote clears the mark anyway: so only the text after
        // the last quote is looked at, from its end.
        const char* quote = find_either(p, end, '\'', '"');
        if (quote == end) {
            const std::string_view rest = util::trim_end(std::string_view(p, static_cast<std::size_t>(end - p)));
            if (!rest.empty()) ends_with_semicolon_ = rest.back() == ';';
            return;
        }
        quote_ = *quote;
        ends_with_semicolon_ = false;
        p = quote + 1;
    }
}

bool statement_complete(std::string_view text) {
    StatementScan scan;
    scan.feed(text);
    return scan.complete();
}

}  // namespace measurement::athena
