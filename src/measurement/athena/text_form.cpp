/*
 * Turns an Athena project text into one measurement scan per group, after AthenaProject::from_text
 * has parsed it against a CopyBudget. Each group's x and y become the first two columns, and its
 * i0, signal and stddev arrays become further columns when their lengths match. Statements, the
 * journal and the project-wide extra text are carried as metadata strings and are never evaluated.
 * The journal and extra text are built once but copied into every scan, and each copy is charged
 * to the same budget that parsing used.
 */
#include <string>

#include "measurement/athena/copy_budget.h"
#include "measurement/athena/forms.h"
#include "measurement/athena/project.h"
#include "measurement/json/write.h"

namespace measurement::athena {

namespace {

constexpr std::string_view kOpaqueNote =
    "Historical project statements and non-list journals are retained as opaque metadata; no embedded "
    "expressions are executed.";
constexpr std::string_view kAxisNote =
    "Historical project axis requires explicit interpretation; pixel axes are not energy.";

// An empty vector gives an empty string and no trailing newline is added, so "a" and "b" give
// "a\nb".
std::string join_lines(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += '\n';
        out += texts[i];
    }
    return out;
}

// An empty vector gives "[]"; each element is escaped by json::write_string.
std::string string_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        json::write_string(out, texts[i]);
    }
    out += ']';
    return out;
}

// One line "key: value" per parameter, in file order.
std::string header_of(const std::vector<ArgPair>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += '\n';
        out += args[i].first;
        out += ": ";
        display(out, args[i].second);
    }
    return out;
}

// The first pair of that key shows as 1 or '1' (1.0 does not count).
bool flag(const std::vector<ArgPair>& args, std::string_view key) {
    // Only the first pair with the key decides, and a later pair is ignored. Going through the
    // shown form makes a Word 1 and a Quoted '1' both reduce to "1", while a List shows with
    // brackets and never matches.
    for (const auto& [name, value] : args) {
        if (name != key) continue;
        std::string shown = display(value);
        std::string_view bare = shown;
        while (!bare.empty() && bare.front() == '\'') bare.remove_prefix(1);
        while (!bare.empty() && bare.back() == '\'') bare.remove_suffix(1);
        return bare == "1";
    }
    return false;
}

MeasurementColumn column(std::string name, std::vector<double> values) {
    return MeasurementColumn{std::move(name), std::nullopt, std::move(values)};
}

}  // namespace

ReadResult<std::vector<MeasurementScan>> read_text_form(std::string_view text) {
    // Groups and kept statements, then the text copied into every scan, all
    // from one allowance.
    CopyBudget budget;
    auto read = AthenaProject::from_text(text, budget);
    // A failed read with the budget used up is reported as the budget error rather than as the
    // parse message.
    if (!read && budget.exhausted()) return base::unexpected(CopyBudget::exceeded());
    if (!read) return fail("Athena: " + read.error().to_string());
    AthenaProject& project = *read;
    const std::string project_extra = join_lines(project.extra);
    const std::string journal = string_array(project.journal);
    std::vector<MeasurementScan> scans;
    scans.reserve(project.groups.size());
    for (AthenaGroup& group : project.groups) {
        // Only a group with is_xmu set and is_pixel unset gets the stored absorption; every other
        // group gets the axis warning instead.
        const bool mapped = flag(group.args, "is_xmu") && !flag(group.args, "is_pixel");
        if (group.x.size() != group.y.size()) return fail("Athena group " + group.old_group + ": x/y lengths differ");
        // Charged once per group because each scan holds its own copy of the journal and the
        // project extra text.
        if (!budget.charge(journal.size() + project_extra.size())) return base::unexpected(CopyBudget::exceeded());

        // The scan of a two-column table (x, y) named after the group; the
        // stored arrays are its columns as they are.
        MeasurementScan scan;
        scan.id = group.old_group;
        scan.header = header_of(group.args);
        // Taken before x is moved out below, which leaves group.x without a usable size.
        const std::size_t points = group.x.size();
        scan.columns.push_back(column("x", std::move(group.x)));
        scan.columns.push_back(column("y", std::move(group.y)));
        // Pointers into the group let each present array be moved out. An array whose length
        // differs from x is kept as a JSON number array under athena.<name>, for example
        // athena.i0.
        const std::pair<const char*, std::optional<std::vector<double>>*> optional_arrays[] = {
            {"i0", &group.i0}, {"signal", &group.signal}, {"stddev", &group.stddev}};
        for (const auto& [name, array] : optional_arrays) {
            if (!*array) continue;
            if ((*array)->size() == points) {
                scan.columns.push_back(column(name, std::move(**array)));
            } else {
                std::string values;
                json::write_float_array(values, **array);
                scan.metadata[std::string("athena.") + name] = std::move(values);
            }
        }
        scan.metadata["athena.extra"] = join_lines(group.statements);
        scan.metadata["athena.journal"] = journal;
        scan.metadata["athena.project_extra"] = project_extra;
        if (!project_extra.empty()) scan.warnings.emplace_back(kOpaqueNote);
        scan.label = std::move(group.label);
        if (mapped) {
            add_stored_absorption(scan);
        } else {
            scan.warnings.emplace_back(kAxisNote);
        }
        scans.push_back(std::move(scan));
    }
    return scans;
}

}  // namespace measurement::athena
