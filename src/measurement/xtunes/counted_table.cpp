#include "measurement/xtunes/counted_table.h"

#include <optional>

#include "measurement/text/number.h"
#include "measurement/text/rows.h"
#include "measurement/util/unicode.h"
#include "measurement/util/unsigned.h"

namespace measurement::xtunes {

namespace {

base::Unexpected<RecordFailure> failure(std::size_t line, std::string message) {
    return base::unexpected(RecordFailure{line, std::move(message)});
}

// The headings split at runs of white space; nullopt past the column cap.
std::optional<std::vector<std::string>> split_headings(std::string_view line) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t next = pos;
        if (util::is_white_space(util::next_scalar(line, next))) {
            pos = next;
            continue;
        }
        const std::size_t start = pos;
        while (pos < line.size()) {
            next = pos;
            if (util::is_white_space(util::next_scalar(line, next))) break;
            pos = next;
        }
        if (out.size() == text::kMaxColumns) return std::nullopt;
        out.emplace_back(line.substr(start, pos - start));
    }
    return out;
}

}  // namespace

base::Result<CountedTable, RecordFailure> read_counted_table(std::string_view count, std::size_t tag_line,
                                                            LineCursor& lines, std::size_t remaining) {
    const auto rows = util::parse_unsigned(count);
    if (!rows) return failure(tag_line, "missing or invalid table count");
    // The heading line and the rows must lie inside the record. The count is
    // compared with what is left, never added to a line index (a count near
    // 2^64 would wrap), and nothing is sized by it before this test.
    if (remaining == 0 || *rows > remaining - 1) return failure(tag_line, "truncated counted table");

    CountedTable table;
    table.heading_line = tag_line + 1;
    auto headings = split_headings(lines.next());
    if (!headings) return failure(table.heading_line, text::column_limit_error().message);
    if (headings->empty() || headings->front().starts_with('#')) {
        return failure(table.heading_line, "missing table headings");
    }
    table.headings = std::move(*headings);
    table.rows = static_cast<std::size_t>(*rows);

    const std::size_t width = table.headings.size();
    std::vector<double> row;
    for (std::size_t i = 0; i < table.rows; ++i) {
        const std::size_t line_number = table.heading_line + 1 + i;
        if (!text::numbers(lines.next(), row)) return failure(line_number, "invalid numeric table row");
        if (row.size() != width) return failure(line_number, "table width differs from headings");
        table.values.insert(table.values.end(), row.begin(), row.end());
    }
    return table;
}

}  // namespace measurement::xtunes
