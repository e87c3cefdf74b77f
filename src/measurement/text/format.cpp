#include "measurement/text/format.h"

#include "measurement/beamlines/identify.h"
#include "measurement/text/find.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

bool contains(std::string_view text, std::string_view part) { return contains_text(text, part); }

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// Some line starts with "#S ".
bool has_scan_heading(std::string_view text) { return text.starts_with("#S ") || contains(text, "\n#S "); }

// Some line, trimmed, is exactly "%d". Only lines holding "%d" are looked
// at, each once.
bool has_fio_data_mark(std::string_view text) {
    std::size_t from = 0;
    while (true) {
        const std::size_t mark = find_text(text, "%d", from);
        if (mark == std::string_view::npos) return false;
        const std::size_t feed_before = text.rfind('\n', mark);
        const std::size_t start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
        const std::size_t end = text.find('\n', mark);
        if (util::trim(text.substr(start, end == std::string_view::npos ? end : end - start)) == "%d") return true;
        if (end == std::string_view::npos) return false;
        from = end + 1;
    }
}

}  // namespace

std::optional<Dialect> dialect(std::string_view text) {
    if (text.starts_with("\"Data\"\t\"Hora\"")) return Dialect::kLnls;
    if (contains(text, "#Energy,Ch0(SC)")) return Dialect::kRitsumeikan;
    if (util::trim_start(text).starts_with("&SRS")) return Dialect::kSrs;
    if (contains(first_line(text), "FDMNES program")) return Dialect::kFdmnes;
    return std::nullopt;
}

std::string format_name(std::string_view text) {
    if (const auto key = beamlines::identify(text)) return std::string(*key);
    if (contains(first_line(text), "9809")) return "9809";
    const std::string_view start = util::trim_start(text);
    if (start.starts_with("#XDI/") || start.starts_with("# XDI/")) return "xdi";
    if (has_scan_heading(text)) return "spec";
    if (has_fio_data_mark(text)) return "fio";
    if (text.starts_with("SSRL")) return "ssrl_ascii";
    if (contains(text, "NPTS") && contains(text, "DELEND:")) return "lytle";
    if (contains(text, "[EX_BEGIN]")) return "ex3";
    return "text";
}

}  // namespace measurement::text
