// Scans built from chosen datasets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measurement/model/dataset_scan.h"

namespace measurement {
namespace {

// Shape and values are set independently, so a case can give a shape that does not match its value
// count, as /liar does.
MeasurementDataset dataset(std::string path, std::vector<std::size_t> shape, std::vector<double> values,
                           TextMap attributes = {}) {
    MeasurementDataset d;
    d.path = std::move(path);
    d.shape = std::move(shape);
    d.values = std::move(values);
    d.attributes = std::move(attributes);
    return d;
}

// Every case reads these same datasets; the format string decides the scan label.
Measurement document(std::string format = "hdf5") {
    Measurement m = measurement(std::move(format), {});
    m.datasets.push_back(dataset("/entry/a/energy", {5}, {8000, 8001, 8002, 8003, 8004}, {{"units", "keV"}}));
    m.datasets.push_back(dataset("/entry/b/mu", {5}, {0.1, 0.2, 0.3, 0.4, 0.5}));
    m.datasets.push_back(dataset("/entry/b/mu", {2}, {9, 9}));  // a later duplicate path is never chosen
    m.datasets.push_back(dataset("/matrix", {2, 5}, std::vector<double>(10, 1.0)));
    m.datasets.push_back(dataset("/six", {6}, std::vector<double>(6, 1.0)));
    m.datasets.push_back(dataset("/liar", {5}, std::vector<double>(4, 1.0)));
    m.datasets.push_back(dataset("/empty", {0}, {}));
    m.datasets.push_back(dataset("/trailing/", {5}, std::vector<double>(5, 2.0)));
    m.datasets.push_back(dataset("plain", {5}, std::vector<double>(5, 3.0)));
    MeasurementDataset complex = dataset("/chi", {5}, std::vector<double>(5, 0.0));
    complex.imaginary = std::vector<double>(5, 1.0);
    m.datasets.push_back(std::move(complex));
    return m;
}

// Columns follow the requested order, and each name is the text after the last slash: "/trailing/"
// gives an empty name and "plain" keeps its whole path. Units come from the "units" attribute, and
// the paths are stored newline-joined in the scan metadata.
TEST(DatasetScan, BuildsColumnsFromTheChosenVectors) {
    const Measurement m = document();
    auto scan = dataset_scan(m, {"/entry/a/energy", "/entry/b/mu", "/trailing/", "plain"});
    ASSERT_TRUE(scan) << scan.error().message;
    EXPECT_EQ(scan->id, "selected_datasets");
    EXPECT_EQ(scan->label, "Selected HDF5 datasets");
    ASSERT_EQ(scan->columns.size(), 4u);
    EXPECT_EQ(scan->columns[0].name, "energy");
    EXPECT_EQ(scan->columns[0].units, std::optional<std::string>("keV"));
    EXPECT_EQ(scan->columns[1].name, "mu");
    EXPECT_EQ(scan->columns[1].values, (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5}));
    EXPECT_FALSE(scan->columns[1].units.has_value());
    EXPECT_EQ(scan->columns[2].name, "");
    EXPECT_EQ(scan->columns[3].name, "plain");
    EXPECT_EQ(scan->header, "");
    EXPECT_EQ(scan->metadata, (TextMap{{"dataset_paths", "/entry/a/energy\n/entry/b/mu\n/trailing/\nplain"}}));
    // Building a scan adds nothing to the source measurement.
    EXPECT_EQ(m.scans.size(), 0u);
}

// With format "larix" the label drops HDF5, and the scan comes with at least one detected signal
// candidate, the first one named mu.
TEST(DatasetScan, InfersCandidatesFromNamesAndUnits) {
    Measurement m = measurement("larix", {});
    m.datasets.push_back(dataset("/g/energy", {3}, {7000, 7001, 7002}, {{"units", "eV"}}));
    m.datasets.push_back(dataset("/g/mu", {3}, {0.1, 0.2, 0.3}));
    auto scan = dataset_scan(m, {"/g/energy", "/g/mu"});
    ASSERT_TRUE(scan) << scan.error().message;
    EXPECT_EQ(scan->label, "Selected datasets");
    ASSERT_FALSE(scan->signals.empty());
    EXPECT_EQ(scan->signals[0].name, "mu");
}

struct FailureCase {
    const char* name;
    std::vector<std::string> paths;
    std::string message;
};

class DatasetScanFailures : public ::testing::TestWithParam<FailureCase> {};

// Fewer than two paths fail first, then unknown paths, which is why a repeated unknown path is
// reported as unknown rather than repeated. Path lookup is case-sensitive. The first selected
// dataset sets the expected length, so in length_differs /entry/b/mu is blamed rather than /six.
TEST_P(DatasetScanFailures, FailWithTheMessage) {
    const Measurement m = document();
    auto scan = dataset_scan(m, GetParam().paths);
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatasetScanFailures,
    ::testing::Values(
        FailureCase{"none", {}, "Select at least two dataset paths"},
        FailureCase{"one", {"/entry/b/mu"}, "Select at least two dataset paths"},
        FailureCase{"repeated_valid", {"/entry/b/mu", "/entry/b/mu"}, "Dataset paths must be distinct"},
        FailureCase{"repeated_unknown", {"/nope", "/nope"}, "Unknown dataset: /nope"},
        FailureCase{"unknown_second", {"/entry/b/mu", "/entry/b/MU"}, "Unknown dataset: /entry/b/MU"},
        FailureCase{"complex", {"/entry/b/mu", "/chi"}, "Dataset /chi is complex; choose a real-valued signal explicitly"},
        FailureCase{"matrix", {"/matrix", "/entry/b/mu"},
                    "Dataset /matrix must be a nonempty vector matching the other selected lengths"},
        FailureCase{"length_differs", {"/six", "/entry/b/mu"},
                    "Dataset /entry/b/mu must be a nonempty vector matching the other selected lengths"},
        FailureCase{"shape_disagrees", {"/entry/b/mu", "/liar"},
                    "Dataset /liar must be a nonempty vector matching the other selected lengths"},
        FailureCase{"empty", {"/empty", "/entry/b/mu"},
                    "Dataset /empty must be a nonempty vector matching the other selected lengths"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no datasets at all, the first requested path is the one reported.
TEST(DatasetScan, DocumentWithoutDatasetsNamesTheFirstPath) {
    const Measurement m = measurement("text", {});
    auto scan = dataset_scan(m, {"/a", "/b"});
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error().message, "Unknown dataset: /a");
}

}  // namespace
}  // namespace measurement
