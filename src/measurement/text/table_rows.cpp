#include "measurement/text/table_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "measurement/text/find.h"
#include "measurement/text/lines.h"
#include "measurement/text/number.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

// The failure of a read stopped by a byte that decoding or normalising
// would act on; the caller reads the text again once it is decoded.
constexpr const char* kUncleanText = "text must be decoded before it is read";

// Fixed-width rows are cut into fields of this many characters.
constexpr std::size_t kFixedField = 10;

std::string line_message(std::string_view format, std::size_t line_number, std::string_view what) {
    std::string message(format);
    message += ", line ";
    message += std::to_string(line_number);
    message += ": ";
    message += what;
    return message;
}

// A line position: its index and the offset of its first byte.
struct Place {
    std::size_t line = 0;
    std::size_t offset = 0;
};

// The place after the first line that passes `test`; the start when none does.
template <class Test>
Place after_first(SplitText text, Test test) {
    LineCursor cursor(text);
    std::string_view line;
    for (std::size_t i = cursor.skip_empty_lines(); cursor.next(line); i += 1 + cursor.skip_empty_lines()) {
        if (test(line)) return {i + 1, std::min(cursor.position(), text.size())};
    }
    return {};
}

// Where the search for the first numeric row begins.
Place search_start(SplitText text, std::string_view format) {
    if (format == "9809") {
        return after_first(text, [](std::string_view l) { return util::trim_start(l).starts_with("Offset"); });
    }
    if (format == "ex3") return after_first(text, [](std::string_view l) { return util::trim(l) == "[EX_BEGIN]"; });
    if (format == "lytle") {  // two calibration lines come first
        std::size_t seen = 0;
        const Place after = after_first(text, [&seen](std::string_view) { return ++seen == 2; });
        return after.line == 2 ? after : Place{2, text.size()};
    }
    if (format == "ssrl_ascii" || format == "ssrl_micro") {
        return after_first(text, [](std::string_view l) { return util::trim(l) == "Data:"; });
    }
    return {};
}

// The trimmed text up to its first white space or comma.
std::string_view first_token(std::string_view line) {
    const std::string_view trimmed = util::trim(line);
    std::size_t pos = 0;
    while (pos < trimmed.size() && trimmed[pos] != ',') {
        std::size_t next = pos;
        if (util::is_white_space(util::next_scalar(trimmed, next))) break;
        pos = next;
    }
    return trimmed.substr(0, pos);
}

// Fixed width W of "9809" rows: one more than the values of the "Mode" line.
std::size_t fixed_width(const LineList& header, std::vector<double>& values) {
    for (const std::string_view line : header) {
        const std::string_view trimmed = util::trim(line);
        if (trimmed.starts_with("Mode") && numbers(trimmed.substr(4), values)) return values.size() + 1;
    }
    return 0;
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// W fields of ten characters each, for rows whose fields run together.
bool fixed_width_row(std::string_view line, std::size_t width, std::vector<double>& values) {
    values.clear();
    const std::size_t length = kFixedField * width;
    if (!is_ascii(line) || line.size() < length || !util::trim(line.substr(length)).empty()) return false;
    for (std::size_t i = 0; i < width; ++i) {
        const auto value = parse_number(util::trim(line.substr(i * kFixedField, kFixedField)));
        if (!value) return false;
        values.push_back(*value);
    }
    return true;
}

// The leading white-space separated tokens that are numbers (possibly none).
void leading_numbers(std::string_view trimmed, std::vector<double>& values) {
    values.clear();
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        std::size_t end = pos;
        while (end < trimmed.size()) {
            std::size_t next = end;
            if (util::is_white_space(util::next_scalar(trimmed, next))) break;
            end = next;
        }
        const auto value = parse_number(trimmed.substr(pos, end - pos));
        if (!value) return;
        values.push_back(*value);
        pos = end;
        while (pos < trimmed.size()) {
            std::size_t next = pos;
            if (!util::is_white_space(util::next_scalar(trimmed, next))) break;
            pos = next;
        }
    }
}

// At most one row per two characters per column of the remaining text
// (each value takes a character and a separator or line feed): an upper
// bound that is only reserved, never touched beyond the rows read.
std::size_t row_bound(std::size_t remaining_text, std::size_t width) { return remaining_text / (2 * width) + 1; }

// The text holds both "Data" and "Date" (one pass over the "Dat"s; none
// runs from the head into the tail, as the head ends in a line feed).
bool has_data_and_date(SplitText text) {
    bool data = false, date = false;
    for (const std::string_view piece : {text.head, text.tail}) {
        for (std::size_t at = find_text(piece, "Dat"); at != std::string_view::npos;
             at = find_text(piece, "Dat", at + 1)) {
            if (at + 3 < piece.size()) {
                data |= piece[at + 3] == 'a';
                date |= piece[at + 3] == 'e';
            }
            if (data && date) return true;
        }
    }
    return false;
}

// The values of a row line that is no plain numeric row (or not of the
// fixed width): fixed fields, then the leading numbers. False when neither
// applies.
bool other_row_values(std::string_view line, std::string_view trimmed, std::size_t width_fixed,
                      bool leading_number_rows, std::vector<double>& values) {
    if (width_fixed != 0 && fixed_width_row(line, width_fixed, values)) return true;
    if (!leading_number_rows) return false;
    leading_numbers(trimmed, values);
    return true;
}

// A header line that some header rule can use: its header content is not
// empty, or it follows a "Data:" line (whose followers count as names when
// merely non-blank). The others - blank lines, lines of comment marks only -
// take part only through the header text, so they cost nothing per line.
class HeaderKeeper {
public:
    void offer(std::string_view line, LineList& header) {
        const std::string_view trimmed = util::trim(line);
        if (trimmed.empty()) return;
        if (after_data_ || !header_content(line).empty()) header.push_back(line);
        if (trimmed == "Data:") after_data_ = true;
    }

private:
    bool after_data_ = false;
};

// The line trimmed; a line that begins and ends with a visible ASCII
// character (most rows) is its own trimmed text.
std::string_view trim_row(std::string_view line) {
    auto visible = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
    if (!line.empty() && visible(line.front()) && visible(line.back())) return line;
    return util::trim(line);
}

bool is_end_marker(std::string_view trimmed) {
    return trimmed == "\x1A" || trimmed == "END" || trimmed == "[EX_END]" || trimmed.starts_with("END OF");
}

bool is_dash_rule(std::string_view trimmed) { return trimmed.find_first_not_of('-') == std::string_view::npos; }

}  // namespace

ReadResult<TableBody> read_rows(SplitText text, std::string_view format, RawBytes* raw) {
    std::vector<double> values;
    const Place start = search_start(text, format);

    // The first numeric row from the search start on; on the way, the
    // nearest line above it that is neither blank nor a comment line, and
    // (for "9809") the first non-blank line, where its rows begin.
    TableBody body;
    body.header = LineList(text);
    HeaderKeeper keeper;
    std::optional<Place> first, first_filled;
    std::optional<std::pair<std::size_t, std::string_view>> above;
    std::size_t header_kept_before_filled = 0;
    {
        LineCursor cursor(text, 0, raw);
        std::string_view line;
        for (std::size_t i = 0;; ++i) {
            i += cursor.skip_empty_lines();
            const std::size_t offset = cursor.position();
            if (!cursor.next(line)) break;
            if (i >= start.line) {
                const bool filled = !util::trim(line).empty();
                if (filled && !first_filled) {
                    first_filled = Place{i, offset};
                    header_kept_before_filled = body.header.size();
                }
                const bool comment = is_comment_line(line);
                if (!comment && numbers(line, values) && values.size() >= 2) {
                    first = Place{i, offset};
                    break;
                }
                if (filled && !comment) above.emplace(i, line);
            }
            keeper.offer(line, body.header);
        }
    }
    if (raw != nullptr && raw->unclean) return fail(kUncleanText);
    if (!first) return fail(std::string(format) + ": no numeric data table");

    Place data = *first;
    if (format == "9809") {
        data = *first_filled;  // the first row is itself a filled line
        body.header.resize(header_kept_before_filled);
    } else if (above && numbers(first_token(above->second), values)) {
        // A table must not start just below a line that itself begins with a
        // number (a truncated or shifted row).
        return fail(line_message(format, above->first + 1, "invalid first numeric row"));
    }
    body.header_region = text.before(data.offset);
    body.marks.lines(body.header_region);

    const std::size_t width_fixed = format == "9809" ? fixed_width(body.header, values) : 0;
    std::optional<bool> leading_number_rows;  // decided when a row first needs it
    const bool dash_rules = format == "bm23";
    body.dash_rules = dash_rules;
    body.text = text;

    std::size_t width = 0;
    LineCursor cursor(text, data.offset, raw);
    std::string_view line;
    for (std::size_t i = data.line;; ++i) {
        i += cursor.skip_empty_lines();
        const std::size_t offset = cursor.position();
        if (!cursor.next(line)) break;
        if (raw != nullptr && raw->unclean) return fail(kUncleanText);
        const std::size_t line_number = i + 1;
        const std::string_view trimmed = trim_row(line);
        if (trimmed.empty()) continue;
        const char lead = trimmed.front();
        if ((dash_rules && is_dash_rule(trimmed)) || lead == '!' || lead == '#' || lead == '*' || lead == ';') {
            if (body.body_comment_count == 0) {
                body.first_comment_line = i;
                body.first_comment_offset = offset;
            }
            if (++body.body_comment_count <= kKeptBodyComments) body.body_comments.emplace_back(line_number, trimmed);
            body.comments_end = cursor.position();
            body.marks.line(line);
            continue;
        }
        if ((lead == 'E' || lead == '[' || lead == '\x1A') && is_end_marker(trimmed)) {
            body.trailer_region = text.from(offset);
            if (raw != nullptr) {
                check_bytes(body.trailer_region.head, *raw);
                check_bytes(body.trailer_region.tail, *raw, body.trailer_region.tail_end);
                if (raw->unclean) return fail(kUncleanText);
            }
            body.marks.lines(body.trailer_region);
            break;
        }
        std::size_t comment = std::string_view::npos;
        // Most rows go straight into the columns; the first, and any row
        // that is not a plain one of the table's width, take the long way,
        // which tells which rule reads it or which error it is.
        const bool plain_rows_fit = width_fixed == 0 || width == width_fixed;
        if (!plain_rows_fit || !body.rows.add_numbers(trimmed, comment, body.nonfinite)) {
            if (!numbers(trimmed, values, comment) || (width_fixed != 0 && values.size() != width_fixed)) {
                if (!leading_number_rows) leading_number_rows = text.starts_with('#') && has_data_and_date(text);
                if (!other_row_values(line, trimmed, width_fixed, *leading_number_rows, values)) {
                    return fail(line_message(format, line_number, "invalid numeric row"));
                }
                body.marks.line(line);
                comment = trimmed.find('#');
            }
            if (body.rows.row_count() == 0) {
                width = values.size();
                if (width > 0) body.rows.reserve_rows(row_bound(text.size() - offset, width));
            } else if (values.size() != width) {
                return fail(line_message(format, line_number,
                                         std::to_string(values.size()) + " columns; expected " + std::to_string(width)));
            }
            // The first row also enforces the shared column cap, before any name exists.
            if (auto added = body.rows.add_row(values); !added) return base::unexpected(std::move(added.error()));
            for (const double v : values) body.nonfinite |= !std::isfinite(v);
        }
        if (comment != std::string_view::npos) {
            if (body.row_comment_count == 0) {
                body.first_row_comment_row = body.rows.row_count() - 1;
                body.first_row_comment_offset = offset;
            }
            if (++body.row_comment_count <= kKeptBodyComments) {
                body.row_comments.emplace_back(body.rows.row_count() - 1, trimmed.substr(comment + 1));
            }
            body.row_comments_end = cursor.position();
            body.marks.phrases(trimmed.substr(comment));
        }
    }
    // Bytes beyond ASCII are read as text only once the whole text is known
    // to be valid UTF-8: the steps after the rows (patterns, case mapping)
    // rely on it.
    // (No character runs from the head into the tail, which ends in a line feed.)
    auto valid = [](std::string_view piece) {
        return util::is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
    };
    if (raw != nullptr && raw->non_ascii && (!valid(text.head) || !valid(text.tail))) {
        raw->unclean = true;
        return fail(kUncleanText);
    }
    return body;
}

}  // namespace measurement::text
