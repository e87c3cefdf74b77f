#include "measurement/beamlines/identify.h"

#include "measurement/text/find.h"
#include "measurement/util/unicode.h"

namespace measurement::beamlines {

namespace {

// The line starting at `start`: up to the next line feed, a carriage return
// before it removed. `next` receives the start of the following line, or
// npos when this was the last one.
std::string_view line_at(std::string_view text, std::size_t start, std::size_t& next) {
    const std::size_t feed = text.find('\n', start);
    std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    next = feed == std::string_view::npos ? std::string_view::npos : feed + 1;
    if (feed != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
    return text.substr(start, end - start);
}

bool contains(std::string_view text, std::string_view part) { return text::contains_text(text, part); }

}  // namespace

std::optional<std::string_view> identify_by_lines(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t next = 0;
    const std::string_view first = util::trim(line_at(text, 0, next));
    std::string_view second;
    if (next != std::string_view::npos && next < text.size()) {
        std::size_t after = 0;
        second = line_at(text, next, after);
    }
    if (contains(first, "CLS Data Acquisition")) return "cls_acquisition";
    if (first.starts_with("SSRL") && contains(first, "MicroEXAFS Data Collector")) return "ssrl_micro";
    if (contains(first, "BM23") && contains(first, "E.S.R.F.")) return "bm23";
    if (contains(first, "Diamond") && contains(second, "B18-CORE XAS")) return "b18";
    return std::nullopt;
}

std::optional<std::string_view> identify(std::string_view text) {
    if (const auto key = identify_by_lines(text)) return key;
    if (contains(text, "exafsscan") && contains(text, "exafs_region")) return "aps_12bm";
    return std::nullopt;
}

}  // namespace measurement::beamlines
