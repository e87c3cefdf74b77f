/*
 * Builds measurement scans from channels of matching length. `append_length_group_scans` makes one
 * scan per length shared by at least two of a group's vectors; `append_instrument_scans` gathers
 * one-dimensional datasets stored at `<prefix>/instrument/<name>/data` by prefix and length. Both
 * turn channels into columns through `columns_of` and let `signals::infer` choose signal roles.
 */
#include "measurement/hdf5/scans.h"

#include <string_view>
#include <utility>

#include "measurement/signals/signals.h"

namespace measurement::hdf5 {

namespace {

constexpr const char* kLengthGroupNote =
    "Same-length HDF5 channels are available; choose dataset roles and units explicitly.";
constexpr const char* kInstrumentNote =
    "Channels assembled from canonical instrument datasets; choose calibrated energy and corrected detector "
    "channels explicitly when several variants exist.";
constexpr std::string_view kInstrument = "/instrument/";
constexpr std::string_view kData = "/data";

// Moves name, units and values out of each channel, so the caller's channels are left moved-from;
// columns keep channel order.
std::vector<MeasurementColumn> columns_of(std::vector<Channel>& channels) {
    std::vector<MeasurementColumn> columns;
    columns.reserve(channels.size());
    for (Channel& channel : channels) {
        columns.push_back(MeasurementColumn{std::move(channel.name), std::move(channel.units), std::move(channel.values)});
    }
    return columns;
}

}  // namespace

std::optional<std::string> units_of(const TextMap& attributes) {
    const auto found = attributes.find("units");
    if (found == attributes.end()) return std::nullopt;
    return found->second;
}

void append_length_group_scans(std::vector<MeasurementScan>& scans, const std::string& group_path,
                               LengthGroups& groups, const TextMap& group_attributes) {
    for (auto& [length, channels] : groups) {
        if (channels.size() < 2) continue;
        MeasurementScan scan;
        // A group "/entry/data" with 64-value vectors gives the id "/entry/data[64]"; the map
        // yields lengths ascending.
        scan.id = group_path + "[" + std::to_string(length) + "]";
        scan.label = group_path;
        scan.columns = columns_of(channels);
        scan.metadata = group_attributes;
        signals::infer(scan);
        // Only a scan from which no signals could be inferred gets the note.
        if (scan.signals.empty()) scan.warnings.emplace_back(kLengthGroupNote);
        scans.push_back(std::move(scan));
    }
}

void append_instrument_scans(std::vector<MeasurementScan>& scans, const std::vector<MeasurementDataset>& datasets) {
    // Keyed by (prefix, length): prefixes in byte order, then lengths.
    std::map<std::pair<std::string, std::size_t>, std::vector<Channel>> channels;
    for (const MeasurementDataset& dataset : datasets) {
        if (dataset.shape.size() != 1 || dataset.values.size() < 2) continue;
        const std::string_view path = dataset.path;
        // The first "/instrument/" counts: "/entry/instrument/mono/data" gives at 6, rest
        // "mono/data", name "mono" and prefix "/entry".
        const std::size_t at = path.find(kInstrument);
        if (at == std::string_view::npos) continue;
        const std::string_view rest = path.substr(at + kInstrument.size());
        if (rest.size() < kData.size() || !rest.ends_with(kData)) continue;
        const std::string_view name = rest.substr(0, rest.size() - kData.size());
        // Deeper paths such as "detector/frame/data" are skipped, keeping one channel per
        // instrument member.
        if (name.find('/') != std::string_view::npos) continue;
        // Values are copied, since the datasets are const and stay in the document.
        channels[{std::string(path.substr(0, at)), dataset.values.size()}].push_back(
            Channel{std::string(name), units_of(dataset.attributes), dataset.values});
    }
    for (auto& [key, list] : channels) {
        if (list.size() < 2) continue;
        MeasurementScan scan;
        // The "/entry" prefix with length 64 gives the id "/entry/instrument[64]".
        scan.id = key.first + "/instrument[" + std::to_string(key.second) + "]";
        scan.label = key.first;
        scan.columns = columns_of(list);
        // Unlike length-group scans, every instrument scan carries the note, whatever inference
        // finds.
        scan.warnings.emplace_back(kInstrumentNote);
        signals::infer(scan);
        scans.push_back(std::move(scan));
    }
}

}  // namespace measurement::hdf5
