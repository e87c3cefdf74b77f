/*
 * Builds energy/signal candidates for a scan from its column names, the energy column's units and
 * the column values. `infer` normalizes every name, takes the first energy-named column as the
 * axis and picks eV or keV from its units. Any direct-signal columns then each become one
 * candidate and end the search. Otherwise a candidate is built for each ratio or transmission
 * whose role columns are each named uniquely and whose signal column is not all zero. Everything
 * goes through `add`, which appends to `scan.signals`; the only other output is the units note in
 * `scan.warnings`.
 */
#include "measurement/signals/signals.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "measurement/util/unicode.h"

namespace measurement::signals {

namespace {


// Entries are matched against normalized names, so they are lower case with no spaces, hyphens or
// underscores. The axis is the first column, in column order, that matches any entry; the order of
// this list does not matter.
constexpr std::string_view kEnergyNames[] = {
    "e",          "ev",           "hv",          "h\xCE\xBD",         "energy",
    "zapenergy",                    "encenergy",    "monoenergy",  "monoenergy*",       "ebraggenergy",
    "shiftedenergy",                "achievedenergy", "mono1energyacs", "requestedenergy", "monoenergy(alt)*",
    "energysetpoint.x"};
constexpr std::string_view kDirectNames[] = {"mu", "mutrans", "normtrans", "xmu",       "mufluor",
                                     "normfluor",            "normalized", "ln(i0/i1)", "mu01"};
constexpr std::string_view kMonitorNames[] = {"i0", "io",      "mon",        "i0eh1",
                                      "monitor",              "prekbi0", "i0detector", "i0detectordarkcorrect"};
constexpr std::string_view kTransmittedNames[] = {"it", "i1",           "trans",
                                          "i1eh1",                "itrans",       "transmission",
                                          "i2detectordarkcorrect"};
constexpr std::string_view kFluorescenceNames[] = {"if", "iff",   "fluo", "pips",
                                           "fluor",                "ifluor", "pipsdarkcorrect"};
constexpr std::string_view kReferenceNames[] = {"iref", "ir"};
constexpr std::string_view kTeyNames[] = {"tey"};
constexpr std::string_view kPeyNames[] = {"pey"};
constexpr std::string_view kCeyNames[] = {"cey"};

// Added only when the axis declares no units, or empty ones, and its name is not "zapenergy".
constexpr std::string_view kUndeclaredUnitsNote =
    "Energy units are not declared; the named energy axis is interpreted as eV. Override the mapping if needed.";

template <std::size_t N>
bool in_list(const std::string_view (&list)[N], std::string_view name) {
    for (const auto& entry : list) {
        if (entry == name) return true;
    }
    return false;
}

// The single column whose normalized name is in `list`; none when zero or several match.
template <std::size_t N>
std::optional<std::size_t> unique_role(const std::vector<std::string>& names,
                                       const std::string_view (&list)[N]) {
    // Example: normalized names ["energy", "i0", "mon"] both match the monitor list, so the second
    // match returns none and no monitor-based candidate is built.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!in_list(list, names[i])) continue;
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

// A NaN is not equal to zero, so it counts as signal.
bool has_signal(const MeasurementColumn& column) {
    // An empty column has no value to test and counts as having no signal.
    for (const double v : column.values) {
        if (!(v == 0.0)) return true;
    }
    return false;
}

}  // namespace

// Example: "I0 Detector_dark-Correct" becomes "i0detectordarkcorrect", which is one of the monitor
// names.
std::string normalized_name(const std::string& name) {
    std::string lower = util::to_lower(name);
    std::string out;
    out.reserve(lower.size());
    for (const char c : lower) {
        if (c != ' ' && c != '-' && c != '_') out.push_back(c);
    }
    return out;
}

void add(MeasurementScan& scan, std::string name, std::size_t energy_column, EnergyConversion energy,
         SignalConversion signal) {
    scan.signals.push_back(SignalCandidate{std::move(name), SpectrumMapping{energy_column, std::move(energy),
                                                                            std::move(signal)}});
}

void infer(MeasurementScan& scan) {
    // With no columns there can be no axis, so nothing is appended and no note is added.
    if (scan.columns.empty()) return;
    std::vector<std::string> names;
    names.reserve(scan.columns.size());
    for (const auto& column : scan.columns) names.push_back(normalized_name(column.name));

    std::optional<std::size_t> axis;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (in_list(kEnergyNames, names[i])) {
            axis = i;
            break;
        }
    }
    if (!axis) return;

    // eV is the default; only the two branches below change it to keV or give up.
    EnergyConversion energy = EnergyEv{};
    const auto& units = scan.columns[*axis].units;
    // Without declared units, a "zapenergy" axis is taken as keV with no note, and any other name
    // is taken as eV with the note.
    if (!units || units->empty()) {
        if (names[*axis] == "zapenergy") {
            energy = EnergyKev{};
        } else {
            scan.warnings.emplace_back(kUndeclaredUnitsNote);
        }
    } else {
        // Declared units are compared in lower case, so "KeV" means keV. Any unit other than eV or
        // keV returns before any candidate is added, even when signal columns exist.
        const std::string key = util::to_lower(*units);
        if (key == "kev") {
            energy = EnergyKev{};
        } else if (key != "ev") {
            return;
        }
    }

    std::vector<std::size_t> direct;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (in_list(kDirectNames, names[i])) direct.push_back(i);
    }
    // Once any direct column exists, the role-based candidates below are never built for this
    // scan.
    if (!direct.empty()) {
        // Direct columns sharing a normalized name are told apart by position.
        std::unordered_map<std::string_view, std::size_t> counts;
        for (const std::size_t i : direct) ++counts[names[i]];
        for (const std::size_t i : direct) {
            std::string label = scan.columns[i].name;
            // Counts are kept by normalized name, but the label keeps the raw name. Example: "mu"
            // at index 3 and "MU" at index 5 both normalize to "mu", so they are labelled "mu
            // (column 4)" and "MU (column 6)", using one-based positions.
            if (counts[names[i]] > 1) label += " (column " + std::to_string(i + 1) + ")";
            add(scan, std::move(label), *axis, energy, SignalDirect{i});
        }
        return;
    }

    // Each role is found at most once; an ambiguous role is treated like an absent one.
    const auto monitor = unique_role(names, kMonitorNames);
    const auto transmitted = unique_role(names, kTransmittedNames);
    const auto fluorescence = unique_role(names, kFluorescenceNames);
    const auto reference = unique_role(names, kReferenceNames);
    // Only the transmitted column's data is checked; an all-zero monitor still yields the
    // candidate.
    if (monitor && transmitted && has_signal(scan.columns[*transmitted])) {
        add(scan, "transmission", *axis, energy, SignalTransmission{*monitor, *transmitted});
    }
    if (monitor && fluorescence && has_signal(scan.columns[*fluorescence])) {
        add(scan, "fluorescence", *axis, energy, SignalRatio{{*fluorescence}, *monitor});
    }
    // The transmitted column serves as the incident beam here, and the reference column as the
    // transmitted one.
    if (transmitted && reference && has_signal(scan.columns[*reference])) {
        add(scan, "reference", *axis, energy, SignalTransmission{*transmitted, *reference});
    }
    const std::pair<std::string_view, std::optional<std::size_t>> yields[] = {
        {"tey", unique_role(names, kTeyNames)},
        {"pey", unique_role(names, kPeyNames)},
        {"cey", unique_role(names, kCeyNames)},
    };
    for (const auto& [name, column] : yields) {
        // Each electron-yield column is divided by the monitor, so without a unique monitor none
        // of these candidates is built.
        if (monitor && column && has_signal(scan.columns[*column])) {
            add(scan, std::string(name), *axis, energy, SignalRatio{{*column}, *monitor});
        }
    }
}

}  // namespace measurement::signals
