#include "measurement/text/table_rows.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "measurement/text/find.h"
#include "measurement/text/lines.h"
#include "measurement/text/number.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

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

// The position after the first line that passes `test`; 0 when none does.
template <class Test>
std::size_t after_first(std::span<const std::string_view> lines, Test test) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (test(lines[i])) return i + 1;
    }
    return 0;
}

// Where the search for the first numeric row begins.
std::size_t search_start(std::span<const std::string_view> lines, std::string_view format) {
    if (format == "9809") {
        return after_first(lines, [](std::string_view l) { return util::trim_start(l).starts_with("Offset"); });
    }
    if (format == "ex3") return after_first(lines, [](std::string_view l) { return util::trim(l) == "[EX_BEGIN]"; });
    if (format == "lytle") return 2;  // two calibration lines come first
    if (format == "ssrl_ascii" || format == "ssrl_micro") {
        return after_first(lines, [](std::string_view l) { return util::trim(l) == "Data:"; });
    }
    return 0;
}

std::optional<std::size_t> first_numeric_row(std::span<const std::string_view> lines, std::size_t start,
                                             std::vector<double>& values) {
    for (std::size_t i = start; i < lines.size(); ++i) {
        if (!is_comment_line(lines[i]) && numbers(lines[i], values) && values.size() >= 2) return i;
    }
    return std::nullopt;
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

// A table must not start just below a line that itself begins with a number
// (a truncated or shifted row): the nearest non-blank, non-comment line
// between the search start and the first row is inspected.
ReadResult<void> check_line_above(std::span<const std::string_view> lines, std::size_t start, std::size_t first,
                                  std::string_view format, std::vector<double>& values) {
    for (std::size_t i = first; i > start; --i) {
        const std::string_view line = lines[i - 1];
        if (util::trim(line).empty() || is_comment_line(line)) continue;
        if (numbers(first_token(line), values)) return fail(line_message(format, i, "invalid first numeric row"));
        return {};
    }
    return {};
}

// Fixed width W of "9809" rows: one more than the values of the "Mode" line.
std::size_t fixed_width(std::span<const std::string_view> header, std::vector<double>& values) {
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

// At most one value per remaining line and column, and no more than the
// remaining text could hold (each value takes at least two characters).
std::size_t expected_values(std::string_view text, std::span<const std::string_view> lines, std::size_t first,
                            std::size_t width) {
    const std::size_t remaining_text = static_cast<std::size_t>(text.data() + text.size() - lines[first].data());
    const std::size_t remaining_lines = lines.size() - first;
    const std::size_t by_lines = remaining_lines > SIZE_MAX / (width + 1) ? SIZE_MAX : remaining_lines * width;
    return std::min(by_lines, remaining_text / 2 + width);
}

// The text holds both "Data" and "Date" (one pass over the "Dat"s).
bool has_data_and_date(std::string_view text) {
    bool data = false, date = false;
    for (std::size_t at = find_text(text, "Dat"); at != std::string_view::npos; at = find_text(text, "Dat", at + 1)) {
        if (at + 3 < text.size()) {
            data |= text[at + 3] == 'a';
            date |= text[at + 3] == 'e';
        }
        if (data && date) return true;
    }
    return false;
}

// The values of one row line, by the first rule that applies: a numeric
// row (of the fixed width, when there is one), fixed fields, the leading
// numbers. False when none applies.
bool row_values(std::string_view line, std::string_view trimmed, std::size_t width_fixed, bool leading_number_rows,
                std::vector<double>& values) {
    if (numbers(trimmed, values) && (width_fixed == 0 || values.size() == width_fixed)) return true;
    if (width_fixed != 0 && fixed_width_row(line, width_fixed, values)) return true;
    if (!leading_number_rows) return false;
    leading_numbers(trimmed, values);
    return true;
}

bool is_end_marker(std::string_view trimmed) {
    return trimmed == "\x1A" || trimmed == "END" || trimmed == "[EX_END]" || trimmed.starts_with("END OF");
}

bool is_dash_rule(std::string_view trimmed) { return trimmed.find_first_not_of('-') == std::string_view::npos; }

}  // namespace

ReadResult<TableBody> read_rows(std::string_view text, std::span<const std::string_view> lines,
                                std::string_view format) {
    std::vector<double> values;
    const std::size_t start = search_start(lines, format);
    const auto first = first_numeric_row(lines, start, values);
    if (!first) return fail(std::string(format) + ": no numeric data table");

    TableBody body;
    body.trailer_start = lines.size();
    if (format == "9809") {
        body.data_start = start;
        while (util::trim(lines[body.data_start]).empty()) ++body.data_start;
    } else {
        if (auto checked = check_line_above(lines, start, *first, format, values); !checked) {
            return base::unexpected(std::move(checked.error()));
        }
        body.data_start = *first;
    }
    const std::size_t width_fixed =
        format == "9809" ? fixed_width(lines.first(body.data_start), values) : 0;
    const bool leading_number_rows = text.starts_with('#') && has_data_and_date(text);
    const bool dash_rules = format == "bm23";

    std::size_t width = 0;
    for (std::size_t i = body.data_start; i < lines.size(); ++i) {
        const std::size_t line_number = i + 1;
        const std::string_view trimmed = util::trim(lines[i]);
        if (trimmed.empty()) continue;
        const char lead = trimmed.front();
        if ((dash_rules && is_dash_rule(trimmed)) || lead == '!' || lead == '#' || lead == '*' || lead == ';') {
            body.body_comments.emplace_back(line_number, trimmed);
            continue;
        }
        if (is_end_marker(trimmed)) {
            body.trailer_start = i;
            break;
        }
        if (!row_values(lines[i], trimmed, width_fixed, leading_number_rows, values)) {
            return fail(line_message(format, line_number, "invalid numeric row"));
        }
        if (body.rows.row_count() == 0) {
            width = values.size();
            if (width <= kMaxColumns) body.rows.reserve(expected_values(text, lines, i, width));
        } else if (values.size() != width) {
            return fail(line_message(format, line_number,
                                     std::to_string(values.size()) + " columns; expected " + std::to_string(width)));
        }
        // The first row also enforces the shared column cap, before any name exists.
        if (auto added = body.rows.add_row(values); !added) return base::unexpected(std::move(added.error()));
        if (const std::size_t hash = trimmed.find('#'); hash != std::string_view::npos) {
            body.row_comments.emplace_back(body.rows.row_count() - 1, trimmed.substr(hash + 1));
        }
    }
    return body;
}

}  // namespace measurement::text
