// Helpers shared by the plain-text reader tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/text/parse.h"
#include "measurement/text/table.h"

namespace text_fixture {

// Column names in column order, so a test can compare the whole list with one EXPECT_EQ.
inline std::vector<std::string> names(const measurement::MeasurementScan& scan) {
    std::vector<std::string> out;
    for (const auto& column : scan.columns) out.push_back(column.name);
    return out;
}

inline std::vector<std::string> units(const measurement::MeasurementScan& scan) {
    std::vector<std::string> out;
    for (const auto& column : scan.columns) out.push_back(column.units.value_or("<none>"));
    return out;
}

// Names of the scan's signal candidates, in their stored order.
inline std::vector<std::string> candidate_names(const measurement::MeasurementScan& scan) {
    std::vector<std::string> out;
    for (const auto& candidate : scan.signals) out.push_back(candidate.name);
    return out;
}

// The scan, or a test failure naming the read error.
inline measurement::MeasurementScan read_table(std::string_view text, std::string_view format = "text",
                                               std::size_t scan_number = 0) {
    // ADD_FAILURE is non-fatal, so the test keeps running with an empty default scan and its later
    // checks fail against it instead of the test stopping here.
    auto scan = measurement::text::table(text, format, scan_number);
    if (!scan) {
        ADD_FAILURE() << "read failed: " << scan.error().message;
        return {};
    }
    return std::move(*scan);
}

// Returns "<read>" when the table reads, so a test can assert on the error text alone; scan number
// is fixed at 0.
inline std::string table_error(std::string_view text, std::string_view format = "text") {
    auto scan = measurement::text::table(text, format, 0);
    return scan ? std::string("<read>") : scan.error().message;
}

// Same contract as table_error, but only for the parse step.
inline std::string parse_error(std::string_view text) {
    auto document = measurement::text::parse(text);
    return document ? std::string("<read>") : document.error().message;
}

}  // namespace text_fixture
