#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "measurement/athena/copy_budget.h"
#include "measurement/athena/forms.h"
#include "measurement/athena/json_text.h"
#include "measurement/athena/limits.h"
#include "measurement/json/read.h"
#include "measurement/text/number.h"

namespace measurement::athena {

namespace {

constexpr std::string_view kAxisNote =
    "Historical project axis is not declared mu(E); calibration or interpretation is required.";

constexpr std::string_view kArrayKeys[] = {"x", "y", "i0", "signal", "stddev"};

const json::Value kNull{};

std::string compact(const json::Value& value) {
    std::string out;
    write_value(out, value);
    return out;
}

// A flag is set by the string "1" or the integer 1 (1.0 does not count).
bool flag(const json::Value* args, std::string_view key) {
    const json::Value* member = args ? args->find(key) : nullptr;
    if (!member) return false;
    if (const std::string* text = member->string()) return *text == "1";
    if (const auto* u = std::get_if<std::uint64_t>(&member->data)) return *u == 1;
    if (const auto* i = std::get_if<std::int64_t>(&member->data)) return *i == 1;
    return false;
}

// A number as itself, null as NaN, a string by the strict number grammar
// (the whole string, no blanks); false for anything else. The value goes
// straight to `out`: an optional passed through memory per element costs
// more than the conversion of a short number.
bool element_value(const json::Value& element, double& out) {
    if (const std::string* text = element.string()) {
        const std::optional<double> parsed = text::parse_number(*text);
        if (!parsed) return false;
        out = *parsed;
        return true;
    }
    if (element.number(out)) return true;
    if (element.is_null()) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return false;
}

ReadResult<MeasurementScan> group_scan(const std::string& name, const json::Value& group) {
    const json::Value* args = group.find("args");
    const json::Value* label = args ? args->find("label") : nullptr;
    MeasurementScan scan;
    scan.id = name;
    scan.label = label && label->string() ? *label->string() : name;
    scan.header = args ? compact(*args) : "null";
    for (std::string_view key : kArrayKeys) {
        const json::Value* member = group.find(key);
        if (!member) continue;
        const json::Array* elements = member->array();
        if (!elements) return fail("Athena: expected numeric array");
        std::vector<double> values(elements->size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!element_value((*elements)[i], values[i])) {
                return fail("Athena group " + name + ", " + std::string(key) + ": invalid numeric value");
            }
        }
        const bool always = key == "x" || key == "y";
        if (always || (!scan.columns.empty() && values.size() == scan.columns.front().values.size())) {
            scan.columns.push_back(MeasurementColumn{std::string(key), std::nullopt, std::move(values)});
        } else {
            scan.metadata["athena." + std::string(key)] = compact(*member);
        }
    }
    if (scan.columns.size() < 2 || scan.columns[0].name != "x" || scan.columns[1].name != "y") {
        return fail("Athena group " + name + ": missing x/y arrays");
    }
    if (scan.columns[0].values.size() != scan.columns[1].values.size()) {
        return fail("Athena group " + name + ": x/y lengths differ");
    }
    if (flag(args, "is_xmu") && !flag(args, "is_pixel")) {
        add_stored_absorption(scan);
    } else {
        scan.warnings.emplace_back(kAxisNote);
    }
    return scan;
}

// Bytes a copy of the scan holds: its records, texts and values.
std::size_t scan_bytes(const MeasurementScan& scan) {
    std::size_t bytes = sizeof(MeasurementScan) + scan.id.size() + scan.label.size() + scan.header.size();
    for (const MeasurementColumn& column : scan.columns) {
        bytes += sizeof(MeasurementColumn) + column.name.size() + column.values.size() * sizeof(double);
    }
    for (const auto& [key, value] : scan.metadata) bytes += sizeof(TextMap::value_type) + key.size() + value.size();
    for (const SignalCandidate& candidate : scan.signals) bytes += sizeof(SignalCandidate) + candidate.name.size();
    for (const std::string& warning : scan.warnings) bytes += sizeof(std::string) + warning.size();
    return bytes;
}

}  // namespace

ReadResult<std::vector<MeasurementScan>> read_json_form(std::string_view text) {
    json::ReadOptions options;
    options.max_values = kMaxValues;
    auto root = json::read(text, options);
    if (!root) {
        if (root.error().kind == json::ErrorKind::ValueLimit) {
            return fail("Athena JSON: the project exceeds the " + std::to_string(kMaxValues) + "-value limit");
        }
        return fail("Athena JSON: " + root.error().message);
    }
    const json::Value* order = root->find("_____order");
    if (!order || !order->array()) return fail("JSON is not an Athena project: missing _____order");
    std::vector<MeasurementScan> scans;
    // A group named again in the order is the same scan again; the repeat
    // is a copy, charged before it is made.
    std::unordered_map<std::string_view, std::size_t> built;
    CopyBudget budget;
    for (const json::Value& element : *order->array()) {
        const std::string* name = element.string();
        if (!name) return fail("Athena: invalid group order");
        if (const auto seen = built.find(*name); seen != built.end()) {
            if (!budget.charge(scan_bytes(scans[seen->second]))) return base::unexpected(CopyBudget::exceeded());
            scans.push_back(scans[seen->second]);
            continue;
        }
        const json::Value* group = root->find(*name);
        auto scan = group_scan(*name, group ? *group : kNull);
        if (!scan) return base::unexpected(std::move(scan).error());
        built.emplace(*name, scans.size());
        scans.push_back(std::move(*scan));
    }
    return scans;
}

}  // namespace measurement::athena
