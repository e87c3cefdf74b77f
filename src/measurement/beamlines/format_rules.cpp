/*
 * Adjusts a scan that already has columns, and possibly signal candidates, for one beamline's
 * format. Depending on the profile, this means choosing the energy column and its unit, renaming
 * columns from a heading line in the header, and adding, moving or dropping candidates. Columns
 * are found by folded-name tests that must match exactly one column, so a name that is absent or
 * appears twice leaves that step undone. Most profiles append a fixed note to the warnings, and
 * the ReadResult profiles fail when the header headings disagree with the numeric row width.
 */
#include "measurement/beamlines/format_rules.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/beamlines/columns.h"
#include "measurement/signals/signals.h"
#include "measurement/text/find.h"
#include "measurement/text/lines.h"
#include "measurement/text/words.h"
#include "measurement/util/unicode.h"
#include "measurement/util/unsigned.h"

namespace measurement::beamlines {

namespace {

constexpr std::string_view kB18Note =
    "B18 rows and all detector columns are retained without thinning. Select fluorescence elements explicitly; "
    "the historical Demeter 36-element sum is not applied automatically.";
constexpr std::string_view kBm23Note =
    "Historical BM23 energy defaults to keV only when units are undeclared; explicit eV/keV headings take "
    "precedence. All rows and original headings remain intact.";
constexpr std::string_view kSsrlNote =
    "SSRL uses achieved energy when available, following the Larch beamline reader. Requested energy and "
    "detector offsets remain in the original record.";
constexpr std::string_view kMicroNote =
    "MicroEXAFS retains every SCA signal and ICR count-rate column. Select detector elements explicitly; no sum, "
    "offset subtraction or dead-time correction is applied.";
constexpr std::string_view kClsNote =
    "CLS event columns are retained. HXMA uses the Energy:sp axis in eV by the documented acquisition convention; "
    "unknown PV roles require manual selection. Background events are metadata; no correction is applied.";

bool one_of(std::string_view folded, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), folded) != names.end();
}

// The suffix view is captured, not copied, so it must outlive the returned test; here it is always
// a string literal.
NameTest ends_with(std::string_view suffix) {
    return [suffix](std::string_view folded) { return folded.ends_with(suffix); };
}

// ---- BM23 ----

std::optional<EnergyConversion> bm23_conversion(const std::optional<std::string>& units) {
    // No declared unit means keV. A declared unit other than eV or keV, in any letter case, gives
    // none.
    if (!units) return EnergyKev{};
    const std::string folded = fold(*units);
    if (folded == "kev") return EnergyKev{};
    if (folded == "ev") return EnergyEv{};
    return std::nullopt;
}

// ---- APS 12-BM ----

struct Heading {
    std::string name;
    std::optional<std::string> unit;
};

// The last header line holding "1_Energy".
std::optional<std::string_view> numbered_heading_line(std::string_view header) {
    const text::TextLines cut = text::cut_lines(header);
    // Searched from the last line back, so a later heading line wins over an earlier one.
    for (auto line = cut.lines.rbegin(); line != cut.lines.rend(); ++line) {
        if (text::contains_text(*line, "1_Energy")) return *line;
    }
    return std::nullopt;
}

// "1_Energy (keV) 2_sec 3_I0": numbered names, each followed by an optional
// parenthesised unit. A number must be the next one in turn; a number too
// large for 64 bits never is. Collecting stops (none) once there are more
// headings than `columns`, which could never match.
std::optional<std::vector<Heading>> numbered_headings(std::string_view line, std::size_t columns) {
    std::vector<Heading> headings;
    text::Words words(line);
    std::string_view token;
    // Example: "1_Energy (keV) 2_sec 3_I0" with three columns gives Energy in keV, then sec and I0
    // with no unit. A token numbered out of turn, such as 5_x before 2_, is skipped as plain text.
    while (words.next(token)) {
        const std::size_t mark = token.find('_');
        if (mark != std::string_view::npos) {
            const auto number = util::parse_unsigned(token.substr(0, mark));
            if (number && *number == headings.size() + 1) {
                if (headings.size() == columns) return std::nullopt;
                headings.push_back({std::string(token.substr(mark + 1)), std::nullopt});
                continue;
            }
        }
        // "()" gives an empty unit, and a parenthesised token before the first heading is ignored.
        if (token.size() > 1 && token.front() == '(' && token.back() == ')' && !headings.empty()) {
            headings.back().unit = std::string(token.substr(1, token.size() - 2));
        }
    }
    return headings;
}

// ---- SSRL MicroEXAFS ----

// "sca" followed by digits and dots only, at least one of them.
bool is_sca_channel(std::string_view folded) {
    // Example: sca1 and sca2.3 pass, while sca alone and scaa do not.
    if (folded.size() <= 3 || !folded.starts_with("sca")) return false;
    return std::all_of(folded.begin() + 3, folded.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// ---- CLS Data Acquisition ----

// How many texts `quoted_texts` finds: one per pair of quotes, and one for
// an unpaired last quote.
std::size_t quoted_count(std::string_view rest) {
    const auto quotes = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '"'));
    // Rounds up: 0 quotes give 0 texts, 2 give 1 and 3 give 2.
    return (quotes + 1) / 2;
}

// Texts between the first and second, third and fourth ... double quote of
// `rest`; an unpaired last quote contributes the text after it.
std::vector<std::string> quoted_texts(std::string_view rest) {
    std::vector<std::string> texts;
    texts.reserve(quoted_count(rest));
    std::size_t open = rest.find('"');
    while (open != std::string_view::npos) {
        const std::size_t close = rest.find('"', open + 1);
        // When no closing quote follows, npos as the length takes the rest of the text.
        texts.emplace_back(rest.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
        if (close == std::string_view::npos) break;
        open = rest.find('"', close + 1);
    }
    return texts;
}

// The rest (after "#(1)") of the first event-1 heading line: one that names
// no "$(" macro and quotes at least one text.
std::optional<std::string_view> event_heading_line(std::string_view header) {
    const text::TextLines cut = text::cut_lines(header);
    for (const std::string_view line : cut.lines) {
        const std::string_view trimmed = util::trim(line);
        if (!trimmed.starts_with("#(1)")) continue;
        const std::string_view rest = trimmed.substr(4);
        // A line naming a macro is skipped even if it quotes texts, and the search goes on to
        // later #(1) lines.
        if (text::contains_text(rest, "$(")) continue;
        if (quoted_count(rest) > 0) return rest;
    }
    return std::nullopt;
}

void hxma_candidates(MeasurementScan& scan) {
    // Energy and mcs04 are both required. The mcs05 transmission and the mcs03 ratio are each
    // added only when their own column is unique.
    const auto energy = unique(scan.columns, ends_with(":energy:sp"));
    const auto monitor = unique(scan.columns, ends_with(":mcs04:fbk"));
    if (!energy || !monitor) return;
    if (const auto transmitted = unique(scan.columns, ends_with(":mcs05:fbk"))) {
        signals::add(scan, "HXMA transmission", *energy, EnergyEv{}, SignalTransmission{*monitor, *transmitted});
    }
    if (const auto detector = unique(scan.columns, ends_with(":mcs03:fbk"))) ratio(scan, *energy, *monitor, *detector);
}

}  // namespace

void b18(MeasurementScan& scan) { scan.warnings.emplace_back(kB18Note); }

bool bm23(MeasurementScan& scan) {
    const auto energy = unique(scan.columns, [](std::string_view folded) {
        return one_of(folded, {"e", "e_kev_", "e(kev)", "energy", "energy(kev)"});
    });
    // Without a recognisable energy column, the scan is left as read and only the note is added.
    if (!energy) {
        scan.warnings.emplace_back(kBm23Note);
        return true;
    }
    const auto conversion = bm23_conversion(scan.columns[*energy].units);
    // An unknown declared unit returns false before any candidate or warning is changed.
    if (!conversion) return false;
    // Every existing candidate is moved to this energy column and conversion, whatever it used
    // before.
    for (SignalCandidate& candidate : scan.signals) {
        candidate.mapping.energy_column = *energy;
        candidate.mapping.energy = *conversion;
    }
    const auto monitor = named(scan, "i0");
    const auto transmitted = unique(scan.columns, [](std::string_view folded) { return one_of(folded, {"i1", "it"}); });
    // The fallback transmission is added only when no candidate existed, for example with columns
    // I0 and It and nothing inferred.
    if (monitor && transmitted && scan.signals.empty()) {
        signals::add(scan, "BM23 transmission", *energy, *conversion, SignalTransmission{*monitor, *transmitted});
    }
    scan.warnings.emplace_back(kBm23Note);
    return true;
}

ReadResult<void> aps_12bm(MeasurementScan& scan) {
    const auto line = numbered_heading_line(scan.header);
    if (!line) return fail("APS 12BM: missing numbered Energy heading");
    auto headings = numbered_headings(*line, scan.columns.size());
    // The heading count must equal the width exactly; numbered_headings already gives none once it
    // would exceed the width.
    if (!headings || headings->size() != scan.columns.size()) {
        return fail("APS 12BM: numbered headings disagree with the numeric row width");
    }
    for (std::size_t i = 0; i < headings->size(); ++i) {
        scan.columns[i].name = std::move((*headings)[i].name);
        // A heading without a parenthesised unit clears any unit the column had.
        scan.columns[i].units = std::move((*headings)[i].unit);
    }
    // Old candidates refer to the old names, so they are dropped and inferred again from the
    // renamed columns.
    scan.signals.clear();
    signals::infer(scan);
    return {};
}

void ssrl_ascii(MeasurementScan& scan) {
    const auto achieved = named(scan, "achieved energy");
    // Without an achieved-energy column, candidates keep their axis and no note is added.
    if (!achieved) return;
    for (SignalCandidate& candidate : scan.signals) candidate.mapping.energy_column = *achieved;
    scan.warnings.emplace_back(kSsrlNote);
}

void ssrl_micro(MeasurementScan& scan) {
    const auto requested = named(scan, "requested energy");
    const auto monitor = named(scan, "i0");
    if (requested && monitor) {
        // No ratio is added unless both requested energy and i0 are unique; then each SCA channel
        // gets its own ratio.
        for (std::size_t i = 0; i < scan.columns.size(); ++i) {
            if (is_sca_channel(fold(scan.columns[i].name))) ratio(scan, *requested, *monitor, i);
        }
    }
    scan.warnings.emplace_back(kMicroNote);
}

ReadResult<void> cls_acquisition(MeasurementScan& scan) {
    // Cleared before the header is read, so the candidates are gone even when the call then fails
    // on a width mismatch.
    scan.signals.clear();
    if (const auto line = event_heading_line(scan.header)) {
        // Counted first: a mismatch is refused before any heading is copied.
        if (quoted_count(*line) != scan.columns.size()) {
            return fail("CLS acquisition: event-1 headings disagree with the numeric row width");
        }
        std::vector<std::string> headings = quoted_texts(*line);
        for (std::size_t i = 0; i < headings.size(); ++i) scan.columns[i].name = std::move(headings[i]);
    }
    if (text::contains_text(scan.header, "BL1606-I")) hxma_candidates(scan);
    scan.warnings.emplace_back(kClsNote);
    return {};
}

}  // namespace measurement::beamlines
