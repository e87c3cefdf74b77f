// The caller's side of an HDF5 read: the reader process walks the container
// and sends the datasets it kept; here they become the document, with the
// scans that pair safely (same-length vectors of one group, the channels
// below an instrument group).
#include "measurement/hdf5/parse.h"

#include <utility>

#include "measurement/hdf5/reply.h"
#include "measurement/hdf5/scans.h"

namespace measurement::hdf5 {

namespace {

constexpr const char* kNoPairs =
    "Numeric detector arrays are retained; this container has no paired one-dimensional scan channels. It "
    "requires axis calibration or detector reduction.";

}  // namespace

ReadResult<Measurement> document_of(Walk walk) {
    Measurement document;
    document.format = "hdf5";
    document.warnings = std::move(walk.notes);
    // Each values block may be shared by several links; the last one takes it.
    std::vector<std::size_t> uses(walk.values.size(), 0);
    for (const WalkDataset& dataset : walk.datasets) ++uses[dataset.values];

    std::size_t next = 0;
    for (WalkGroup& group : walk.groups) {
        LengthGroups lengths;
        for (std::size_t i = next; i < next + group.datasets; ++i) {
            const WalkDataset& dataset = walk.datasets[i];
            const std::vector<double>& values = walk.values[dataset.values];
            if (dataset.shape.size() == 1 && values.size() >= 2) {
                lengths[values.size()].push_back(Channel{dataset.name, units_of(dataset.attributes), values});
            }
        }
        append_length_group_scans(document.scans, group.path, lengths, group.attributes);
        next += group.datasets;
    }
    document.datasets.reserve(walk.datasets.size());
    for (WalkDataset& dataset : walk.datasets) {
        MeasurementDataset record;
        record.path = std::move(dataset.path);
        record.shape = std::move(dataset.shape);
        std::vector<double>& values = walk.values[dataset.values];
        record.values = --uses[dataset.values] == 0 ? std::move(values) : values;
        record.attributes = std::move(dataset.attributes);
        document.datasets.push_back(std::move(record));
    }
    append_instrument_scans(document.scans, document.datasets);
    if (document.datasets.empty()) return fail("HDF5 contains no supported numeric datasets");
    if (document.scans.empty()) document.warnings.emplace_back(kNoPairs);
    return document;
}

ReadResult<Measurement> parse(std::span<const std::uint8_t> bytes, const ReaderOptions& options) {
    auto walk = run_reader(bytes, options);
    if (!walk) return base::unexpected(std::move(walk).error());
    return document_of(std::move(*walk));
}

}  // namespace measurement::hdf5
