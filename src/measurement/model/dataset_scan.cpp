/*
 * Builds a scan from named datasets. Each path is looked up among the document's datasets. It must
 * be distinct and name a real, one-dimensional, nonempty vector as long as the first one. It is
 * then copied in as a column named by its last path component, with its "units" attribute. The
 * scan gets a fixed id, a label chosen by the document format and the newline-joined paths as
 * metadata, and signals::infer then runs on the finished columns.
 */
#include "measurement/model/dataset_scan.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "measurement/signals/signals.h"

namespace measurement {

namespace {

// Each path's first dataset.
std::unordered_map<std::string_view, const MeasurementDataset*> index_by_path(const Measurement& document) {
    std::unordered_map<std::string_view, const MeasurementDataset*> index;
    index.reserve(document.datasets.size());
    // emplace keeps an existing key, so with repeated paths the first dataset wins; the keys view
    // the datasets' own strings, so the document must stay unchanged while the index is used.
    for (const MeasurementDataset& dataset : document.datasets) index.emplace(dataset.path, &dataset);
    return index;
}

// The text after the last "/": the whole path without one, empty after a final "/".
std::string last_component(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "/entry/data/energy" gives "energy", "energy" stays "energy", and "/entry/" gives "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ReadResult<MeasurementScan> dataset_scan(const Measurement& document, const std::vector<std::string>& paths) {
    if (paths.size() < 2) return fail("Select at least two dataset paths");
    const auto index = index_by_path(document);
    std::unordered_set<std::string_view> seen;
    MeasurementScan scan;
    std::size_t length = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        // The set views strings in `paths`, which outlives it; a repeated path fails even when the
        // dataset itself would be valid.
        if (!seen.insert(path).second) return fail("Dataset paths must be distinct");
        const auto found = index.find(path);
        if (found == index.end()) return fail("Unknown dataset: " + path);
        const MeasurementDataset* dataset = found->second;
        if (dataset->imaginary) return fail("Dataset " + path + " is complex; choose a real-valued signal explicitly");
        const std::size_t count = dataset->values.size();
        // Shape {5} with 5 values passes; shape {5, 1}, shape {0} or a shape disagreeing with the
        // value count fails.
        const bool vector = dataset->shape.size() == 1 && dataset->shape[0] == count && count != 0;
        // The first dataset sets the length; each later one must match it.
        if (!vector || (i > 0 && count != length)) {
            return fail("Dataset " + path + " must be a nonempty vector matching the other selected lengths");
        }
        length = count;
        std::optional<std::string> units;
        if (const auto found = dataset->attributes.find("units"); found != dataset->attributes.end()) {
            units = found->second;
        }
        scan.columns.push_back(MeasurementColumn{last_component(path), std::move(units), dataset->values});
    }
    scan.id = "selected_datasets";
    scan.label = document.format == "hdf5" ? "Selected HDF5 datasets" : "Selected datasets";
    std::string joined;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined += paths[i];
    }
    scan.metadata.emplace("dataset_paths", std::move(joined));
    signals::infer(scan);
    return scan;
}

}  // namespace measurement
