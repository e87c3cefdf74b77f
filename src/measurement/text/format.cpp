/*
 * Decides how a plain-text file is read. dialect tests fixed markers in a set order and names one
 * of four readers with their own layout; format_name names the format for the generic table
 * reader. The overloads without Marks compute the whole-text tests themselves, while the others
 * take them from a Marks the caller already holds.
 */
#include "measurement/text/format.h"

#include "measurement/beamlines/identify.h"
#include "measurement/text/find.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

// Up to the first line feed, or the whole text when there is none.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::optional<Dialect> dialect(std::string_view text, const Marks& marks) {
    // LNLS is tested first, so its marker decides before the other tests run.
    if (text.starts_with("\"Data\"\t\"Hora\"")) return Dialect::kLnls;
    if (marks.ritsumeikan) return Dialect::kRitsumeikan;
    // Leading white space before "&SRS" is allowed.
    if (util::trim_start(text).starts_with("&SRS")) return Dialect::kSrs;
    if (contains_text(first_line(text), "FDMNES program")) return Dialect::kFdmnes;
    return std::nullopt;
}

std::optional<Dialect> dialect(std::string_view text) {
    Marks marks;
    // The whole-text search is skipped when the LNLS marker is present, since dialect would return
    // kLnls anyway.
    if (!text.starts_with("\"Data\"\t\"Hora\"")) marks.ritsumeikan = contains_text(text, "#Energy,Ch0(SC)");
    return dialect(text, marks);
}

std::string format_name(std::string_view text, const Marks& marks) {
    // A beamline profile match takes precedence over every generic format name.
    if (const auto key = beamlines::identify_by_lines(text)) return std::string(*key);
    if (marks.aps_12bm()) return "aps_12bm";
    if (contains_text(first_line(text), "9809")) return "9809";
    const std::string_view start = util::trim_start(text);
    // XDI is recognised with or without a space after "#".
    if (start.starts_with("#XDI/") || start.starts_with("# XDI/")) return "xdi";
    if (marks.headings > 0) return "spec";
    if (marks.fio_data_mark) return "fio";
    if (text.starts_with("SSRL")) return "ssrl_ascii";
    if (marks.lytle()) return "lytle";
    if (marks.ex_begin) return "ex3";
    return "text";
}

std::string format_name(std::string_view text) { return format_name(text, marks_of(text)); }

}  // namespace measurement::text
