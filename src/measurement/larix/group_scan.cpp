/*
 * Builds one measurement scan from a stored group symbol: id, label, header and metadata come from
 * the symbol, columns from the datasets stored directly under the group's escaped path. An
 * absorption signal is added only when energy and mu form a valid pair declared as XAS with known
 * units. Every scan starts with the archival warning, and each case that declines to map the group
 * adds a warning instead of failing; only a malformed energy/mu pair is an error.
 */
#include "measurement/larix/group_scan.h"

#include <string>
#include <vector>

#include "measurement/larix/error.h"
#include "measurement/larix/walk.h"
#include "measurement/signals/signals.h"

namespace measurement::larix {

namespace {

constexpr std::string_view kArchivalNote =
    "Saved Larix arrays and settings are archival. Import uses stored energy/mu and does not rerun normalization, "
    "background subtraction, Fourier transforms or detector corrections.";
constexpr std::string_view kNotAbsorptionNote =
    "This Larix group is not a declared energy/mu absorption pair; inspect its saved quantities before mapping.";
constexpr std::string_view kAssumedEvNote =
    "Larix energy/mu uses eV by the Larch XAS convention; no energy_units declaration was saved.";
constexpr std::string_view kUnknownUnitsNote = "Unrecognized Larix energy units require an explicit mapping.";
constexpr std::string_view kSignalName = "stored Larix absorption";

struct Member {
    std::string_view name;
    const MeasurementDataset* dataset;
};

// Datasets stored directly in the group: path "/{E}/{name}" with no further "/".
std::vector<Member> direct_members(std::span<const MeasurementDataset> arrays, std::string_view escaped) {
    std::vector<Member> members;
    std::string prefix = "/";
    prefix.append(escaped).append("/");
    for (const auto& dataset : arrays) {
        const std::string_view path = dataset.path;
        if (!path.starts_with(prefix)) continue;
        const auto rest = path.substr(prefix.size());
        // E.g. with id "g1", "/g1/mu" gives member "mu", "/g1/sub/x" is nested and skipped, and
        // "/g10/mu" misses the prefix thanks to its trailing slash. Names are views into the
        // dataset paths.
        if (rest.find('/') == std::string_view::npos) members.push_back({rest, &dataset});
    }
    return members;
}

const MeasurementDataset* member_named(const std::vector<Member>& members, std::string_view name) {
    for (const auto& member : members) {
        // If names repeat, the first dataset with the name wins.
        if (member.name == name) return member.dataset;
    }
    return nullptr;
}

bool is_real_vector(const MeasurementDataset& dataset) {
    return dataset.shape.size() == 1 && !dataset.imaginary.has_value();
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

MeasurementColumn column(std::string_view name, const MeasurementDataset& dataset) {
    return MeasurementColumn{std::string(name), std::nullopt, dataset.values};
}

// Columns: energy and mu when stored as a matching pair, then every other
// real one-dimensional member of the reference length. Returns whether the
// pair was found.
ReadResult<bool> add_columns(const std::vector<Member>& members, const Symbol& symbol, MeasurementScan& scan) {
    const auto* energy = member_named(members, "energy");
    const auto* mu = member_named(members, "mu");
    const bool pair = energy && mu;
    std::vector<const MeasurementDataset*> used;
    std::optional<std::size_t> reference;
    if (pair) {
        if (!is_real_vector(*energy) || !is_real_vector(*mu) || energy->shape != mu->shape) {
            return failure("mapping for " + std::string(symbol.name),
                           "energy/mu require matching real one-dimensional arrays");
        }
        scan.columns.push_back(column("energy", *energy));
        scan.columns.push_back(column("mu", *mu));
        used = {energy, mu};
        reference = energy->values.size();
    } else {
        for (const auto& member : members) {
            // Without the pair the first real one-dimensional member sets the reference length;
            // the loop below then adds it like any other column.
            if (is_real_vector(*member.dataset)) {
                reference = member.dataset->values.size();
                break;
            }
        }
    }
    // No real one-dimensional member leaves the scan without columns.
    if (!reference) return pair;
    for (const auto& member : members) {
        const auto& dataset = *member.dataset;
        // The pair is skipped by address, as it already fills columns 0 and 1; members of another
        // length or shape are dropped without a warning.
        if (&dataset == energy && pair) continue;
        if (&dataset == mu && pair) continue;
        if (is_real_vector(dataset) && dataset.values.size() == *reference) scan.columns.push_back(column(member.name, dataset));
    }
    return pair;
}

// The absorption signal when the pair is declared as XAS and its units are known.
void add_signal(const json::Value& value, MeasurementScan& scan) {
    const auto* datatype = value.find("datatype");
    // A missing or non-string datatype counts as XAS; any other string, compared ignoring ASCII
    // case, stops before the signal.
    if (datatype && datatype->string() && !equals_ascii_lower(*datatype->string(), "xas")) {
        scan.warnings.emplace_back(kNotAbsorptionNote);
        return;
    }
    const auto* units_value = value.find("energy_units");
    const auto* units = units_value ? units_value->string() : nullptr;
    EnergyConversion conversion = EnergyEv{};
    std::string units_text;
    // "eV" and "keV" match in any letter case and keep their written spelling as the energy
    // column's units; any other text warns and adds no signal.
    if (!units) {
        scan.warnings.emplace_back(kAssumedEvNote);
        units_text = "eV";
    } else if (equals_ascii_lower(*units, "ev")) {
        units_text = *units;
    } else if (equals_ascii_lower(*units, "kev")) {
        units_text = *units;
        conversion = EnergyKev{};
    } else {
        scan.warnings.emplace_back(kUnknownUnitsNote);
        return;
    }
    // Column 0 is energy here, because add_signal runs only after add_columns placed the pair
    // first.
    scan.columns[0].units = std::move(units_text);
    signals::add(scan, std::string(kSignalName), 0, conversion, SignalDirect{1});
}

}  // namespace

ReadResult<MeasurementScan> group_scan(const GroupSource& group, std::string_view header) {
    const Symbol& symbol = group.symbol;
    MeasurementScan scan;
    // The escaped name is also the prefix for finding the group's datasets, so stored paths use
    // the escaped form.
    scan.id = escaped_name(symbol.name);
    scan.label = std::string(group.label);
    // The 6 extra bytes are the two three-character markers around the symbol name.
    scan.header.reserve(header.size() + symbol.name.size() + symbol.json.size() + 6);
    scan.header.append(header).append("\n<:").append(symbol.name).append(":>\n").append(symbol.json);
    scan.metadata["larix.symbol"] = std::string(symbol.name);
    scan.warnings.emplace_back(kArchivalNote);

    const auto members = direct_members(group.arrays, scan.id);
    auto pair = add_columns(members, symbol, scan);
    if (!pair) return base::unexpected(std::move(pair).error());
    if (*pair) {
        add_signal(symbol.value, scan);
    } else {
        scan.warnings.emplace_back(kNotAbsorptionNote);
    }
    return scan;
}

}  // namespace measurement::larix
