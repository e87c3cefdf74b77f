#include "measurement/text/table_metadata.h"

#include <optional>
#include <string>
#include <utility>

#include "measurement/json/write.h"
#include "measurement/text/lines.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

void write_body_comment(std::string& out, std::size_t line_number, std::string_view text) {
    out.push_back('[');
    json::write_size(out, line_number);
    out.push_back(',');
    json::write_string(out, text);
    out.push_back(']');
}

// [[line,"text"],...] without spaces. The text is sized first, stopping as
// soon as it outgrows the budget, so that it is made once at its final size
// or not at all.
std::optional<std::string> body_comments_json(const TableBody& body, MetadataBudget& budget) {
    std::size_t size = 1;
    bool over = false;
    std::string one;
    for_each_body_comment(body, [&](std::size_t line_number, std::string_view text) {
        if (over) return;
        // The escaped text is never shorter than the line itself.
        if (text.size() > budget.left()) {
            over = true;
            return;
        }
        one.clear();
        write_body_comment(one, line_number, text);
        size += one.size() + 1;  // with its comma, or the closing bracket
        over = size > budget.left();
    });
    if (over || !budget.charge(size)) return std::nullopt;
    std::string out;
    out.reserve(size);
    out.push_back('[');
    bool first = true;
    for_each_body_comment(body, [&](std::size_t line_number, std::string_view text) {
        if (!first) out.push_back(',');
        first = false;
        write_body_comment(out, line_number, text);
    });
    out.push_back(']');
    return out;
}

// One text per row, empty where the row has no comment; sized first as the
// body comments are.
std::optional<std::string> row_comments_json(const TableBody& body, MetadataBudget& budget) {
    const std::size_t rows = body.rows.row_count();
    // Every row costs at least "" and its comma (or the closing bracket).
    if (rows > (budget.left() - 1) / 3) return std::nullopt;
    std::size_t size = 1 + 3 * rows;
    bool over = false;
    std::string one;
    for_each_row_comment(body, [&](std::size_t, std::string_view text) {
        if (over) return;
        if (text.size() > budget.left()) {
            over = true;
            return;
        }
        one.clear();
        json::write_string(one, text);
        size += one.size() - 2;
        over = size > budget.left();
    });
    if (over || !budget.charge(size)) return std::nullopt;
    std::string out;
    out.reserve(size);
    out.push_back('[');
    std::size_t row = 0;
    auto empty_rows_until = [&](std::size_t end) {
        for (; row < end; ++row) out += row > 0 ? ",\"\"" : "\"\"";
    };
    for_each_row_comment(body, [&](std::size_t at, std::string_view text) {
        empty_rows_until(at);
        if (row > 0) out.push_back(',');
        json::write_string(out, text);
        ++row;
    });
    empty_rows_until(rows);
    out.push_back(']');
    return out;
}

bool any_row_comment(const TableBody& body) {
    bool any = false;
    for_each_row_comment(body, [&](std::size_t, std::string_view text) { any |= !text.empty(); });
    return any;
}

}  // namespace

ReadResult<void> add_table_metadata(TextMap& metadata, const TableBody& body, const LineList& header,
                                    std::string_view format, MetadataBudget budget) {
    auto over_budget = [&] { return fail(std::string(format) + std::string(kMetadataLimitMessage)); };
    if (body.body_comment_count > 0) {
        auto comments = body_comments_json(body, budget);
        if (!comments) return over_budget();
        metadata.insert_or_assign("body_comments", std::move(*comments));
    }
    if (any_row_comment(body)) {
        auto comments = row_comments_json(body, budget);
        if (!comments) return over_budget();
        metadata.insert_or_assign("row_comments", std::move(*comments));
    }
    for (const std::string_view line : header) {
        const std::string_view content = header_content(line);
        const std::size_t colon = content.find(':');
        if (colon == std::string_view::npos) continue;
        std::string key = util::to_lower(util::trim(content.substr(0, colon)));
        const std::string_view value = util::trim(content.substr(colon + 1));
        // A new entry costs its node; a repeated key only what its value grows.
        const auto found = metadata.find(key);
        const std::size_t cost = found == metadata.end() ? kMetadataEntryBytes + key.size() + value.size()
                                 : value.size() > found->second.size() ? value.size() - found->second.size()
                                                                       : 0;
        if (!budget.charge(cost)) return over_budget();
        if (found == metadata.end()) {
            metadata.emplace(std::move(key), std::string(value));
        } else {
            found->second.assign(value);
        }
    }
    return {};
}

}  // namespace measurement::text
