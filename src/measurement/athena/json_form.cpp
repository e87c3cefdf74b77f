#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "measurement/athena/copy_budget.h"
#include "measurement/athena/forms.h"
#include "measurement/athena/json_text.h"
#include "measurement/athena/limits.h"
#include "measurement/json/read.h"
#include "measurement/json/read_fast.h"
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

// A group as a generic value.
class ValueGroup {
public:
    using Member = const json::Value*;

    explicit ValueGroup(const json::Value& group) : group_(group) {}

    // The "args" member, when present.
    const json::Value* args(json::Value&) const { return group_.find("args"); }
    // The member named `key`; null when absent.
    Member member(std::string_view key) const { return group_.find(key); }
    // A member as numbers; false when it is not an array, `valid` false
    // when an element is no number.
    static bool numbers(Member member, std::vector<double>& values, bool& valid) {
        const json::Array* elements = member->array();
        if (!elements) return false;
        values.resize(elements->size());
        valid = true;
        for (std::size_t i = 0; i < values.size() && valid; ++i) valid = element_value((*elements)[i], values[i]);
        return true;
    }
    static std::string text(Member member) { return compact(*member); }

private:
    const json::Value& group_;
};

// The same group read where it lies in the parser's buffers: the arrays,
// nearly all of a project, go to numbers without a generic value each.
class ViewGroup {
public:
    using Member = std::optional<json::FastView>;

    ViewGroup(std::optional<json::FastView> group, std::vector<json::FastView>& scratch)
        : group_(group), scratch_(scratch) {}

    const json::Value* args(json::Value& storage) const {
        const Member args = member("args");
        if (!args) return nullptr;
        storage = args->value();
        return &storage;
    }
    Member member(std::string_view key) const { return group_ ? group_->find(key) : std::nullopt; }
    bool numbers(const Member& member, std::vector<double>& values, bool& valid) const {
        if (member->kind() != json::FastView::Kind::Array) return false;
        member->elements(scratch_);
        values.resize(scratch_.size());
        valid = true;
        for (std::size_t i = 0; i < values.size() && valid; ++i) valid = element_value(scratch_[i], values[i]);
        return true;
    }
    static std::string text(const Member& member) { return compact(member->value()); }

private:
    // As for a generic value above.
    static bool element_value(const json::FastView& element, double& out) {
        switch (element.kind()) {
            case json::FastView::Kind::String: {
                const std::optional<double> parsed = text::parse_number(element.string());
                if (!parsed) return false;
                out = *parsed;
                return true;
            }
            case json::FastView::Kind::Number: return element.number(out);
            case json::FastView::Kind::Null: out = std::numeric_limits<double>::quiet_NaN(); return true;
            default: return false;
        }
    }

    std::optional<json::FastView> group_;
    std::vector<json::FastView>& scratch_;
};

template <class Group>
ReadResult<MeasurementScan> group_scan(const std::string& name, const Group& group) {
    json::Value args_storage;
    const json::Value* args = group.args(args_storage);
    const json::Value* label = args ? args->find("label") : nullptr;
    MeasurementScan scan;
    scan.id = name;
    scan.label = label && label->string() ? *label->string() : name;
    scan.header = args ? compact(*args) : "null";
    for (std::string_view key : kArrayKeys) {
        const auto member = group.member(key);
        if (!member) continue;
        std::vector<double> values;
        bool valid = true;
        if (!group.numbers(member, values, valid)) return fail("Athena: expected numeric array");
        if (!valid) return fail("Athena group " + name + ", " + std::string(key) + ": invalid numeric value");
        const bool always = key == "x" || key == "y";
        if (always || (!scan.columns.empty() && values.size() == scan.columns.front().values.size())) {
            scan.columns.push_back(MeasurementColumn{std::string(key), std::nullopt, std::move(values)});
        } else {
            scan.metadata["athena." + std::string(key)] = group.text(member);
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

// The scans of the groups `order` names (each name read by `names`), each
// group read through `group_of`.
template <class Order, class Names, class GroupOf>
ReadResult<std::vector<MeasurementScan>> order_scans(const Order& order, const Names& names, GroupOf&& group_of) {
    std::vector<MeasurementScan> scans;
    // A group named again in the order is the same scan again; the repeat
    // is a copy, charged before it is made.
    std::unordered_map<std::string_view, std::size_t> built;
    CopyBudget budget;
    for (const auto& element : order) {
        const std::optional<std::string_view> name = names.name(element);
        if (!name) return fail("Athena: invalid group order");
        if (const auto seen = built.find(*name); seen != built.end()) {
            if (!budget.charge(scan_bytes(scans[seen->second]))) return base::unexpected(CopyBudget::exceeded());
            scans.push_back(scans[seen->second]);
            continue;
        }
        auto scan = group_scan(std::string(*name), group_of(*name));
        if (!scan) return base::unexpected(std::move(scan).error());
        built.emplace(*name, scans.size());
        scans.push_back(std::move(*scan));
    }
    return scans;
}

struct ValueNames {
    std::optional<std::string_view> name(const json::Value& element) const {
        const std::string* text = element.string();
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    }
};

struct ViewNames {
    std::optional<std::string_view> name(const json::FastView& element) const {
        if (element.kind() != json::FastView::Kind::String) return std::nullopt;
        return element.string();
    }
};

// The generic way, which also names every fault of the text.
ReadResult<std::vector<MeasurementScan>> read_values(std::string_view text) {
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
    return order_scans(*order->array(), ValueNames{}, [&](std::string_view name) {
        const json::Value* group = root->find(name);
        return ValueGroup(group ? *group : kNull);
    });
}

}  // namespace

ReadResult<std::vector<MeasurementScan>> read_json_form(std::string_view text) {
    json::FastParser parser;
    const std::optional<json::FastView> root = parser.read_view(text, kMaxValues);
    if (!root) return read_values(text);
    const std::optional<json::FastView> order = root->find("_____order");
    if (!order || order->kind() != json::FastView::Kind::Array) {
        return fail("JSON is not an Athena project: missing _____order");
    }
    // The root's members by key, the last of repeated keys kept.
    std::vector<std::pair<std::string_view, json::FastView>> members;
    root->members(members);
    std::unordered_map<std::string_view, json::FastView> groups;
    groups.reserve(members.size());
    for (const auto& [key, value] : members) groups.insert_or_assign(key, value);
    std::vector<json::FastView> elements;
    order->elements(elements);
    std::vector<json::FastView> scratch;
    return order_scans(elements, ViewNames{}, [&](std::string_view name) {
        const auto group = groups.find(name);
        return ViewGroup(group == groups.end() ? std::nullopt : std::optional(group->second), scratch);
    });
}

}  // namespace measurement::athena
