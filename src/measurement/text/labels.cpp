/*
 * Chooses names and units for a table's columns from its header lines. "ex3" tables get fixed
 * labels. Otherwise, numbered column declarations are used only when they cover exactly 1 to
 * width. Failing that, a warning is raised (when any were declared) and the first of these that
 * names every column wins: a label line, the lines after "Data:", enumerated headings, or generic
 * "column_N". Each chosen heading then loses its unit suffix through label_unit and may be renamed
 * by a "name = {description}" line.
 */
#include "measurement/text/labels.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "measurement/text/label_unit.h"
#include "measurement/text/lines.h"
#include "measurement/text/number.h"
#include "measurement/text/patterns.h"
#include "measurement/util/unicode.h"
#include "measurement/util/unsigned.h"

namespace measurement::text {

namespace {

// One declared column: its name and, when given, its unit.
struct Declared {
    std::string name;
    std::optional<std::string> unit;
};

// Keyed by the column number as written: a huge declared number costs one
// entry, never storage sized by it.
using DeclaredMap = std::map<std::uint64_t, Declared>;
using EnumeratedMap = std::map<std::uint64_t, std::string>;

// Raised for a FIO column line whose number does not parse as an unsigned value.
constexpr std::string_view kFioRangeWarning = "FIO column index is out of range; select columns explicitly.";

// Length of the white-space character at `pos`, 0 when there is none there.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    // ASCII fast path: space and 0x09 to 0x0D count as white space.
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    std::size_t next = pos;
    // next_scalar moves `next` past the scalar it decodes, so the returned length is the scalar's
    // byte count.
    return util::is_white_space(util::next_scalar(text, next)) ? next - pos : 0;
}

// Splits at white-space runs into `out` (no empty pieces).
void split_white_space(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t skip = white_space_at(text, pos)) {
            pos += skip;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && white_space_at(text, end) == 0) {
            const auto c = static_cast<unsigned char>(text[end]);
            // Steps by the UTF-8 lead byte's sequence length, clamped to the text end, so a
            // multi-byte character is never split; a 0xE2 lead byte steps 3 bytes.
            end = std::min(text.size(), end + (c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2));
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end;
    }
}

// Splits at every `separator`, trims the pieces and drops the empty ones.
void split_trimmed(std::string_view text, char separator, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        // When no separator is left, the count npos takes the rest of the text as the last piece.
        const std::string_view piece = util::trim(text.substr(start, found == std::string_view::npos ? found : found - start));
        if (!piece.empty()) out.push_back(piece);
        if (found == std::string_view::npos) return;
        start = found + 1;
    }
}

bool has_letter(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Each call advances pos past one scalar, so the loop ends.
        if (util::is_alphabetic(util::next_scalar(text, pos))) return true;
    }
    return false;
}

bool qualifies(const std::vector<std::string_view>& pieces, std::size_t width) {
    if (pieces.size() != width) return false;
    for (const std::string_view piece : pieces) {
        // Pieces such as "1e3" fail because they parse as numbers; "I0" passes because it holds a
        // letter and is no number.
        if (piece.empty() || parse_number(piece) || !has_letter(piece)) return false;
    }
    return true;
}

// Column declarations ("Column.N: name unit", "Col N name TYPE") of every
// header line, and the warnings they raise.
DeclaredMap declarations(const LineList& header, std::vector<std::string>& warnings) {
    DeclaredMap declared;
    std::vector<std::string_view> tokens;
    for (const std::string_view line : header) {
        const std::string_view content = header_content(line);
        // The first token is the name; a second token is its unit unless it is "||". A later line
        // with the same number replaces an earlier one.
        if (const auto column = patterns::declared_column(content)) {
            const auto number = util::parse_unsigned(column->number);
            split_white_space(column->rest, tokens);
            if (number && !tokens.empty()) {
                Declared entry{std::string(tokens[0]), std::nullopt};
                if (tokens.size() > 1 && tokens[1] != "||") entry.unit = std::string(tokens[1]);
                declared.insert_or_assign(*number, std::move(entry));
            }
        }
        // A FIO column with an unparseable number adds a warning each time instead of an entry.
        if (const auto column = patterns::fio_column(content)) {
            if (const auto number = util::parse_unsigned(column->number)) {
                declared.insert_or_assign(*number, Declared{std::string(column->name), std::nullopt});
            } else {
                warnings.emplace_back(kFioRangeWarning);
            }
        }
    }
    return declared;
}

// The label line: the last header line with a qualifying split.
std::optional<std::vector<std::string>> label_line(const LineList& header, std::size_t width) {
    // Searched from the end, so the last qualifying header line wins.
    for (std::size_t i = header.size(); i > 0; --i) {
        if (auto names = split_names(header_content(header[i - 1]), width)) {
            return std::vector<std::string>(names->begin(), names->end());
        }
    }
    return std::nullopt;
}

// The non-empty lines after the first "Data:" line, when they name every column.
std::optional<std::vector<std::string>> data_lines(const LineList& header, std::size_t width) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Only the first "Data:" line is tried; a name count that differs from width ends this
        // source without looking further.
        if (util::trim(header[i]) != "Data:") continue;
        std::vector<std::string> names;
        for (std::size_t j = i + 1; j < header.size(); ++j) {
            const std::string_view name = util::trim(header[j]);
            if (!name.empty()) names.emplace_back(name);
        }
        if (names.size() == width) return names;
        return std::nullopt;
    }
    return std::nullopt;
}

template <class Map>
bool numbered_one_to(const Map& map, std::size_t width) {
    // Map keys are unique and sorted, so width entries running from 1 to width are exactly 1 to
    // width: {1,2,3} with width 3 passes, {1,3,4} fails. An empty map passes for width 0.
    return map.size() == width && (width == 0 || (map.begin()->first == 1 && map.rbegin()->first == width));
}

// "1) energy  2) i0 ..." headings, when they number every column.
std::optional<std::vector<std::string>> enumerated(const LineList& header, std::size_t width) {
    EnumeratedMap map;
    std::vector<std::pair<std::string_view, std::string_view>> matches;
    for (const std::string_view line : header) {
        patterns::enumerated_columns(header_content(line), matches);
        for (const auto& [number_text, name] : matches) {
            if (const auto number = util::parse_unsigned(number_text)) {
                // A number seen again replaces the earlier name.
                map.insert_or_assign(*number, std::string(util::trim(name)));
            }
        }
    }
    if (!numbered_one_to(map, width)) return std::nullopt;
    std::vector<std::string> names;
    // The map's key order gives the column order.
    for (auto& entry : map) names.push_back(std::move(entry.second));
    return names;
}

// Descriptions "name = {description}": the first line for each name wins.
std::unordered_map<std::string_view, std::string_view> descriptions(const LineList& header) {
    std::unordered_map<std::string_view, std::string_view> map;
    for (const std::string_view line : header) {
        const std::string_view content = header_content(line);
        // The description runs to the first '}' or the end of the line; emplace keeps the first
        // one for each name.
        const std::size_t mark = content.find(" = {");
        if (mark == std::string_view::npos) continue;
        const std::string_view rest = content.substr(mark + 4);
        map.emplace(content.substr(0, mark), rest.substr(0, rest.find('}')));
    }
    return map;
}

}  // namespace

std::optional<std::vector<std::string_view>> split_names(std::string_view content, std::size_t width) {
    while (content.starts_with("L ")) content.remove_prefix(2);
    content = util::trim(content);
    std::vector<std::string_view> pieces;
    split_trimmed(content, ',', pieces);
    if (qualifies(pieces, width)) return pieces;
    split_trimmed(content, '\t', pieces);
    if (qualifies(pieces, width)) return pieces;
    patterns::split_at_spaces(content, pieces);
    std::size_t kept = 0;
    for (const std::string_view piece : pieces) {
        const std::string_view trimmed = util::trim(piece);
        // Pieces from split_at_spaces are trimmed, and the empty ones are dropped in place before
        // the test.
        if (!trimmed.empty()) pieces[kept++] = trimmed;
    }
    pieces.resize(kept);
    if (qualifies(pieces, width)) return pieces;
    split_white_space(content, pieces);
    if (qualifies(pieces, width)) return pieces;
    return std::nullopt;
}

ReadResult<Labels> labels(const LineList& header, std::string_view format, std::size_t width) {
    Labels result;
    if (format == "ex3") {
        // The only failing case: an ex3 table must be exactly two columns wide.
        if (width != 2) return fail("EX3: expected energy and absorbance columns");
        result.names = {"energy", "mu"};
        result.units = {std::string("eV"), std::nullopt};
        return result;
    }

    const DeclaredMap declared = declarations(header, result.warnings);
    // Declared names and units are used as written, with no label_unit split and no description
    // renaming.
    if (!declared.empty() && numbered_one_to(declared, width)) {
        for (const auto& [number, entry] : declared) {
            result.names.push_back(entry.name);
            result.units.push_back(entry.unit);
        }
        return result;
    }
    // Incomplete or mismatched declarations only warn; the other sources are tried next.
    if (!declared.empty()) {
        result.warnings.push_back("Declared column count (" + std::to_string(declared.size()) +
                                  ") conflicts with the table (" + std::to_string(width) +
                                  "); retained physical table labels and raw header. Review detector roles.");
    }

    std::optional<std::vector<std::string>> headings = label_line(header, width);
    if (!headings) headings = data_lines(header, width);
    if (!headings) headings = enumerated(header, width);
    if (!headings) {
        headings.emplace();
        // Generic names numbered from 1.
        for (std::size_t i = 1; i <= width; ++i) headings->push_back("column_" + std::to_string(i));
    }

    // Renames are looked up by the name after its unit is cut: "E (eV)" with a header line "E =
    // {Energy}" becomes "Energy" with unit eV.
    const auto renames = header.empty() ? decltype(descriptions(header)){} : descriptions(header);
    for (const std::string& heading : *headings) {
        NameUnit named = label_unit(heading);
        if (const auto found = renames.find(named.name); found != renames.end()) named.name = found->second;
        result.names.push_back(std::move(named.name));
        result.units.push_back(std::move(named.unit));
    }
    return result;
}

}  // namespace measurement::text
