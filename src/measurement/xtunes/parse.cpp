#include "measurement/xtunes/parse.h"

#include "measurement/util/unicode.h"
#include "measurement/xtunes/lines.h"
#include "measurement/xtunes/record.h"

namespace measurement::xtunes {

namespace {

constexpr std::string_view kRecordStart = "#XTSP FilePath=";

// Where the next record starts at or after `from`: its offset and line
// number, or the end of the text. `line` is the number of the line at `from`.
struct Position {
    std::size_t offset;
    std::size_t line;
};

Position next_record_start(std::string_view text, Position from) {
    LineCursor lines(text.substr(from.offset));
    Position at = from;
    while (!lines.done()) {
        at.offset = text.size() - lines.rest().size();
        if (lines.next().starts_with(kRecordStart)) return at;
        ++at.line;
    }
    return {text.size(), at.line};
}

}  // namespace

ReadResult<Measurement> parse(std::string_view text) {
    Measurement out;
    std::size_t bookkeeping = 0;
    const Position first = next_record_start(text, {0, 1});
    if (first.offset == text.size()) {
        out.format = "xtunes";
        if (auto read = record(text, 1, 0, out, bookkeeping); !read) return base::unexpected(std::move(read).error());
        return out;
    }
    LineCursor preamble(text.substr(0, first.offset));
    while (!preamble.done()) {
        if (!is_blank(preamble.next())) return fail("XTUNES project: unexpected preamble");
    }
    out.format = "xtunes_project";
    Position start = first;
    for (std::size_t index = 0; start.offset < text.size(); ++index) {
        // The start line itself is skipped when looking for the next one.
        LineCursor start_line(text.substr(start.offset));
        start_line.next();
        const Position after = {text.size() - start_line.rest().size(), start.line + 1};
        const Position next = next_record_start(text, after);
        const std::string_view lines = text.substr(start.offset, next.offset - start.offset);
        if (auto read = record(lines, start.line, index, out, bookkeeping); !read) return base::unexpected(std::move(read).error());
        start = next;
    }
    return out;
}

bool recognizes(std::string_view text) {
    const std::string_view start = util::trim_start(text);
    return start.starts_with("DataFileName=") || start.starts_with(kRecordStart);
}

}  // namespace measurement::xtunes
