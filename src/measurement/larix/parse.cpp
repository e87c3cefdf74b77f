/*
 * Turns a Larix session text into a Measurement. read_sections splits the lines and parses each
 * symbol's JSON, check_count reconciles the declared count, and the whole text, command history,
 * symbol order and header are stored as metadata. Each symbol is then walked in file order,
 * appending its stored arrays as datasets; for a group, the datasets its own walk appended become
 * the columns of a scan that repeats the header. One SessionCounters carries the limits from
 * section reading through every walk, and check_header_copies runs before the loop because every
 * group scan copies the header.
 */
#include "measurement/larix/parse.h"

#include <cstdint>
#include <string>

#include "measurement/json/write.h"
#include "measurement/larix/display_names.h"
#include "measurement/larix/error.h"
#include "measurement/larix/group_scan.h"
#include "measurement/larix/limits.h"
#include "measurement/larix/sections.h"
#include "measurement/larix/walk.h"

namespace measurement::larix {

namespace {

constexpr std::string_view kIndexCountNote =
    "Larix symbol count excludes the writer-added _xasgroups index; all serialized symbols were retained.";
constexpr std::string_view kPreservedNote =
    "Larix session configuration, commands and Python objects are preserved as text; no code or external source "
    "paths are evaluated.";

// Declared N symbols; n were read. The writer leaves its own "_xasgroups"
// index out of the count.
ReadResult<void> check_count(const Session& session, Measurement& document) {
    const std::size_t read = session.symbols.size();
    if (session.declared_count == read) return {};
    // Example: the marker declares 3, four symbols are read and one is named "_xasgroups", so the
    // read goes on with a note. The `read >= 1` test keeps `read - 1` from wrapping when no symbol
    // was read.
    if (read >= 1 && session.declared_count == read - 1 && session.by_name.contains("_xasgroups")) {
        document.warnings.emplace_back(kIndexCountNote);
        return {};
    }
    return failure("format", "declared symbol count disagrees with serialized symbols");
}

// Every group scan repeats the session header; the copies are bounded before
// any is made, so a large header under thousands of groups cannot exhaust memory.
ReadResult<void> check_header_copies(const Session& session, std::size_t header_size) {
    std::uint64_t groups = 0;
    for (const auto& symbol : session.symbols) groups += is_group(symbol.value) ? 1 : 0;
    std::uint64_t total = 0;
    // Example: 10,000 groups under a 30,000-byte header need 300,000,000 bytes, above 2^28 =
    // 268,435,456, so the read fails; a product past 64 bits fails the same way.
    if (__builtin_mul_overflow(groups, std::uint64_t{header_size}, &total) || total > kHeaderCopyBudget) {
        return failure("format", "repeated session header exceeds the 256 MiB limit");
    }
    return {};
}

// Comma-separated JSON strings inside brackets, one per element; used for command lines and symbol
// names.
template <class Texts>
std::string json_string_array(const Texts& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.push_back(',');
        measurement::json::write_string(out, texts[i]);
    }
    out.push_back(']');
    return out;
}

std::vector<std::string_view> symbol_names(const Session& session) {
    std::vector<std::string_view> names;
    names.reserve(session.symbols.size());
    for (const auto& symbol : session.symbols) names.push_back(symbol.name);
    return names;
}

// The display name wins, then a string "filename" member of the symbol, then the symbol name
// itself.
std::string_view label_of(const Symbol& symbol, const std::optional<std::string_view>& display_name) {
    if (display_name) return *display_name;
    const auto* filename = symbol.value.find("filename");
    if (filename && filename->string()) return *filename->string();
    return symbol.name;
}

}  // namespace

ReadResult<Measurement> parse(std::string_view text) {
    SessionCounters counters;
    auto session = read_sections(text, counters);
    if (!session) return base::unexpected(std::move(session).error());

    Measurement document = measurement("larix", {});
    if (auto counted = check_count(*session, document); !counted) return base::unexpected(std::move(counted).error());

    auto names = display_names(*session);
    if (!names) return base::unexpected(std::move(names).error());

    const std::string header = header_text(*session);
    document.metadata["larix.session_text"] = std::string(text);
    document.metadata["larix.command_history"] = json_string_array(session->commands);
    document.metadata["larix.symbol_order"] = json_string_array(symbol_names(*session));
    document.metadata["larix.header"] = header;

    if (auto bounded = check_header_copies(*session, header.size()); !bounded) {
        return base::unexpected(std::move(bounded).error());
    }
    std::string path;
    for (std::size_t i = 0; i < session->symbols.size(); ++i) {
        const Symbol& symbol = session->symbols[i];
        // Index of the first dataset this symbol's walk appends; the span built from it covers
        // only that symbol's arrays, and it is used before the next walk can append again.
        const std::size_t first = document.datasets.size();
        // Example: symbol "a/b" starts its path as "/a~1b".
        path.assign(1, '/').append(escaped_name(symbol.name));
        if (auto walked = walk(symbol.value, path, symbol.name, 0, counters, document); !walked) {
            return base::unexpected(std::move(walked).error());
        }
        if (!is_group(symbol.value)) continue;
        const std::span<const MeasurementDataset> arrays(document.datasets.data() + first, document.datasets.size() - first);
        // The display names are indexed like session->symbols, so entry i belongs to this symbol.
        auto scan = group_scan(GroupSource{symbol, label_of(symbol, (*names)[i]), arrays}, header);
        if (!scan) return base::unexpected(std::move(scan).error());
        document.scans.push_back(std::move(*scan));
    }
    // Added after every scan, so it is the last warning on success.
    document.warnings.emplace_back(kPreservedNote);
    return document;
}

}  // namespace measurement::larix
