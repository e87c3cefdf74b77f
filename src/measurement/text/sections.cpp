#include "measurement/text/sections.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "measurement/text/find.h"
#include "measurement/text/lines.h"
#include "measurement/text/table.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

// The most text all sections of one file may add up to, each counted with
// the preamble read before it: the input budget, so that a long preamble
// repeated over many small sections cannot multiply the time of a read.
constexpr std::size_t kSectionBudget = std::size_t{1} << 28;

// The most scans one file may hold. Every scan costs a few hundred bytes of
// document however small its section, so a file of nothing but tiny
// sections would otherwise grow some sixty times its size in memory. Real
// multi-scan files hold hundreds.
constexpr std::size_t kMaxScans = 65536;

// Offsets of the lines beginning "#S ", in order; stops counting past `most`.
std::vector<std::size_t> heading_offsets(std::string_view text, std::size_t most, char line_end) {
    const char after_end[] = {line_end, '#', 'S', ' '};
    const std::string_view heading_after_end(after_end, sizeof after_end);
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    if (!text.starts_with("#S ")) {
        at = find_text(text, heading_after_end);
        if (at != std::string_view::npos) ++at;
    }
    while (at != std::string_view::npos && offsets.size() <= most) {
        offsets.push_back(at);
        at = find_text(text, heading_after_end, at);
        if (at != std::string_view::npos) ++at;
    }
    return offsets;
}

// The size of a region's lines joined with line feeds.
std::size_t joined_size(std::string_view region, char line_end) {
    return region.size() - (region.ends_with(line_end) ? 1 : 0);
}

std::string_view first_line(std::string_view text, char line_end) {
    std::string_view line = text.substr(0, text.find(line_end));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

bool is_no_table(const ReadError& error, std::string_view format) {
    return error.message.size() > format.size() && error.message.starts_with(format) &&
           std::string_view(error.message).substr(format.size()) == ": no numeric data table";
}

std::string skipped_note(std::size_t line_number, std::string_view heading) {
    return "Skipped scan without numeric rows at line " + std::to_string(line_number) + ": " +
           std::string(util::trim(heading));
}

}  // namespace

ReadResult<Scans> read_scans(std::string_view text, std::string_view format, char line_end) {
    const std::vector<std::size_t> headings = heading_offsets(text, kMaxScans, line_end);
    const bool returns = line_end == '\r';
    Scans result;
    if (headings.size() < 2) {
        auto scan = table(SplitText({}, text, line_end), format, 0);
        if (!scan) return base::unexpected(std::move(scan.error()));
        result.scans.push_back(std::move(*scan));
        return result;
    }
    if (headings.size() > kMaxScans) {
        return fail(std::string(format) + ": more than " + std::to_string(kMaxScans) + " scans");
    }

    // Every section is read behind the preamble's lines and a line feed,
    // both where they stand in the text: the preamble's lines end in that
    // line feed (an empty preamble is the line feed alone). Only lines that
    // hold carriage returns, which joining drops, are copied joined (all of
    // a preamble whose lines end in carriage returns, none of its sections).
    const std::string_view preamble_region = text.substr(0, headings.front());
    std::string preamble_copy;
    std::string_view head = preamble_region.empty() ? std::string_view("\n") : preamble_region;
    if (returns) {
        if (!preamble_region.empty()) {
            append_joined(preamble_copy, SplitText({}, preamble_region, line_end));
            preamble_copy.push_back('\n');
            head = preamble_copy;
        }
    } else if (std::memchr(preamble_region.data(), '\r', preamble_region.size()) != nullptr) {
        append_joined(preamble_copy, preamble_region);
        preamble_copy.push_back('\n');
        head = preamble_copy;
    }
    const std::size_t preamble_size = head.size() - 1;
    std::size_t charged = 0;
    std::string section_copy;
    std::optional<ReadError> first_empty;
    std::size_t line_number =
        static_cast<std::size_t>(std::count(text.begin(), text.begin() + headings.front(), line_end));
    for (std::size_t k = 0; k < headings.size(); ++k) {
        const std::size_t end = k + 1 < headings.size() ? headings[k + 1] : text.size();
        const std::string_view own = text.substr(headings[k], end - headings[k]);
        const std::size_t size = preamble_size + 1 + joined_size(own, line_end);
        if (size > kSectionBudget - charged) return fail(std::string(format) + ": repeated header text exceeds the 256 MiB limit");
        charged += size;
        std::string_view joined = own.substr(0, joined_size(own, line_end));
        if (!returns && std::memchr(own.data(), '\r', own.size()) != nullptr) {
            section_copy.clear();
            append_joined(section_copy, own);
            joined = section_copy;
        }
        auto scan = table(SplitText(head, joined, line_end), format, k);
        if (scan) {
            result.scans.push_back(std::move(*scan));
        } else if (is_no_table(scan.error(), format)) {
            result.warnings.push_back(skipped_note(line_number + 1, first_line(own, line_end)));
            if (!first_empty) first_empty = std::move(scan.error());
        } else {
            return base::unexpected(std::move(scan.error()));
        }
        line_number += static_cast<std::size_t>(std::count(own.begin(), own.end(), line_end));
    }
    if (result.scans.empty()) return base::unexpected(std::move(*first_empty));
    return result;
}

}  // namespace measurement::text
