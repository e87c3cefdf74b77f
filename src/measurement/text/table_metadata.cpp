#include "measurement/text/table_metadata.h"

#include <string>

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

// [[line,"text"],...] without spaces. Many comments are sized first, so that
// the text is made once at its final size.
std::string body_comments_json(const TableBody& body) {
    std::string out;
    if (body.body_comment_count > body.body_comments.size()) {
        std::size_t size = 1;
        std::string one;
        for_each_body_comment(body, [&](std::size_t line_number, std::string_view text) {
            one.clear();
            write_body_comment(one, line_number, text);
            size += one.size() + 1;  // with its comma, or the closing bracket
        });
        out.reserve(size);
    }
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

// One text per row, empty where the row has no comment.
std::string row_comments_json(const TableBody& body) {
    std::string out = "[";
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
    empty_rows_until(body.rows.row_count());
    out.push_back(']');
    return out;
}

bool any_row_comment(const TableBody& body) {
    bool any = false;
    for_each_row_comment(body, [&](std::size_t, std::string_view text) { any |= !text.empty(); });
    return any;
}

}  // namespace

void add_table_metadata(TextMap& metadata, const TableBody& body, const LineList& header) {
    if (body.body_comment_count > 0) metadata.insert_or_assign("body_comments", body_comments_json(body));
    if (any_row_comment(body)) metadata.insert_or_assign("row_comments", row_comments_json(body));
    for (const std::string_view line : header) {
        const std::string_view content = header_content(line);
        const std::size_t colon = content.find(':');
        if (colon == std::string_view::npos) continue;
        metadata.insert_or_assign(util::to_lower(util::trim(content.substr(0, colon))),
                                  std::string(util::trim(content.substr(colon + 1))));
    }
}

}  // namespace measurement::text
