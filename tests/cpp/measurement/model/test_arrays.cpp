/*
 * Tests arrays, which turns a scan and an energy/signal mapping into parallel energy and signal
 * vectors, and to_spectrum, which builds a spectrum from the same inputs. With no explicit
 * mapping, arrays uses the scan's detected signal candidates and succeeds only when there is
 * exactly one. The parameterised suites fix which check is reported when several are broken at
 * once: column choices are checked before any row, and row faults are reported with 1-based row
 * numbers. arrays keeps rows in input order and leaves the scan unchanged, while to_spectrum sorts
 * by energy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "measurement/model/arrays.h"
#include "measurement/to_spectrum.h"

using namespace measurement;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every message below quotes the id "s". Columns are named c0, c1 and so on in input order, have
// no units and may differ in length.
MeasurementScan scan_of(std::vector<std::vector<double>> columns) {
    MeasurementScan scan;
    scan.id = "s";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::string name = "c";
        name += std::to_string(i);
        scan.columns.push_back(MeasurementColumn{std::move(name), std::nullopt, std::move(columns[i])});
    }
    return scan;
}

// Returns the error message, or an empty string when arrays succeeds.
std::string failure(const MeasurementScan& scan, const SpectrumMapping& mapping) {
    const auto result = arrays(scan, &mapping);
    return result ? "" : result.error().message;
}

// Every mapping built here reads energy from column 0.
SpectrumMapping mapping(EnergyConversion energy, SignalConversion signal) { return {0, energy, signal}; }

}  // namespace

// With no mapping, zero candidates and two candidates both fail with the count in the message.
// With exactly one, its mapping is used, here turning keV values 1 and 2 into 1000 and 2000. A
// copy of the same candidate still counts as a second choice.
TEST(ScanArrays, SingleDetectedCandidateOrNone) {
    MeasurementScan scan = scan_of({{1, 2}, {3, 4}});
    EXPECT_EQ(arrays(scan, nullptr).error().message,
              "Scan 's': select an explicit energy/signal mapping (0 detected choices)");
    scan.signals.push_back({"direct", mapping(EnergyKev{}, SignalDirect{1})});
    const auto one = arrays(scan, nullptr);
    EXPECT_EQ(one->energy, (std::vector<double>{1000, 2000}));
    EXPECT_EQ(one->signal, (std::vector<double>{3, 4}));
    scan.signals.push_back(scan.signals.front());
    EXPECT_EQ(arrays(scan, nullptr).error().message,
              "Scan 's': select an explicit energy/signal mapping (2 detected choices)");
}

struct CheckCase {
    const char* name;
    SpectrumMapping mapping;
    std::string message;
};

class ScanArrayChecks : public ::testing::TestWithParam<CheckCase> {};

// Columns: energy (3 rows), two detectors, a monitor, a short column, a NaN column.
TEST_P(ScanArrayChecks, FirstFailure) {
    // Column 6 is empty and the last index is 6, so 8 and 9 are out of range.
    MeasurementScan scan = scan_of({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {1, 2}, {kNaN, kNaN, kNaN}, {}});
    EXPECT_EQ(failure(scan, GetParam().mapping), GetParam().message);
}

// EmptyEnergy reports the empty energy column before the out-of-range signal column 9.
// RepeatedOutOfRange reports the repeated detectors before their range, and NoDetectors comes
// before the monitor's range. In AngleAbove90, 45 degrees per unit turns energies 1, 2 and 3 into
// 45, 90 and 135 degrees, so row 2 at exactly 90 passes and row 3 fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanArrayChecks,
    ::testing::Values(
        CheckCase{"EnergyOutOfRange", {9, EnergyEv{}, SignalDirect{1}}, "Scan 's': column 9 is out of range"},
        CheckCase{"EmptyEnergy", {6, EnergyEv{}, SignalDirect{9}}, "Selected scan is empty"},
        CheckCase{"NoDetectors", mapping(EnergyEv{}, SignalRatio{{}, 9}), "Select at least one detector"},
        CheckCase{"SignalOnEnergy", mapping(EnergyEv{}, SignalDirect{0}),
                  "Axis, detector and monitor roles must use distinct columns"},
        CheckCase{"RepeatedOutOfRange", mapping(EnergyEv{}, SignalRatio{{9, 9}, 3}),
                  "Axis, detector and monitor roles must use distinct columns"},
        CheckCase{"MonitorOutOfRange", mapping(EnergyEv{}, SignalRatio{{1, 2}, 8}), "Scan 's': column 8 is out of range"},
        CheckCase{"LengthsDiffer", mapping(EnergyEv{}, SignalTransmission{1, 4}), "Selected column lengths differ"},
        CheckCase{"NaNSignal", mapping(EnergyEv{}, SignalDirect{5}), "Scan 's', row 1: column 5 is not finite"},
        CheckCase{"NegativeOffset", mapping(EnergyOffsetEv{-2}, SignalDirect{1}),
                  "Scan 's', row 1: energy must be positive and finite"},
        CheckCase{"NegativeDegreesPerUnit", mapping(EnergyBragg{3.1356, -1}, SignalDirect{1}),
                  "Scan 's', row 1: invalid crystal spacing or Bragg angle"},
        CheckCase{"ZeroSpacing", mapping(EnergyBragg{0, 1}, SignalDirect{1}),
                  "Scan 's', row 1: invalid crystal spacing or Bragg angle"},
        CheckCase{"NaNSpacing", mapping(EnergyBragg{kNaN, 1}, SignalDirect{1}),
                  "Scan 's', row 1: invalid crystal spacing or Bragg angle"},
        CheckCase{"AngleAbove90", mapping(EnergyBragg{3.1356, 45}, SignalDirect{1}),
                  "Scan 's', row 3: invalid crystal spacing or Bragg angle"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty message means the expected vectors are checked; otherwise only the exact failure is.
struct RowCase {
    const char* name;
    std::vector<std::vector<double>> columns;
    SpectrumMapping mapping;
    std::vector<double> energy;
    std::vector<double> signal;
    std::string message;  // empty: success
};

class ScanArrayRows : public ::testing::TestWithParam<RowCase> {};

// EXPECT_DOUBLE_EQ allows a difference of up to 4 units in the last place, so the Bragg values
// need not match bit for bit.
TEST_P(ScanArrayRows, ValuesOrRowFailure) {
    // Transmission gives ln(incident/transmitted) only for nonzero values of one sign, so -2 and
    // -1 give ln 2. Ratio sums the detectors and divides by the monitor, (4 + 6) / 2 = 5. A sum of
    // 1e308 + 1e308 overflows to infinity and is rejected as a non-finite signal.
    const RowCase& c = GetParam();
    const auto result = arrays(scan_of(c.columns), &c.mapping);
    if (!c.message.empty()) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.message);
        return;
    }
    // Within a row a zero monitor is reported before a NaN detector, and a bad energy before a bad
    // signal. In DescendingKept the length-1 NaN column is never selected, so it is not checked,
    // and the descending energies keep their order.
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(result->energy.size(), c.energy.size());
    for (std::size_t i = 0; i < c.energy.size(); ++i) {
        EXPECT_DOUBLE_EQ(result->energy[i], c.energy[i]) << i;
        EXPECT_DOUBLE_EQ(result->signal[i], c.signal[i]) << i;
    }
}

// Kev multiplies by 1000 (7.1 becomes 7100), and OffsetEv adds the offset (-10 + 8979 = 8969).
// Bragg divides the constant by sin(angle) times 6.2712, which is twice the 3.1356 spacing. At 90
// degrees the sine is 1, so the second energy is the constant over 6.2712. An angle of 0, or
// anything above 90, fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanArrayRows,
    ::testing::Values(
        RowCase{"Kev", {{7.1, 7.2}, {1, 2}}, mapping(EnergyKev{}, SignalDirect{1}), {7100, 7200}, {1, 2}, ""},
        RowCase{"OffsetEv", {{-10, 0}, {1, 2}}, mapping(EnergyOffsetEv{8979}, SignalDirect{1}), {8969, 8979}, {1, 2}, ""},
        RowCase{"Bragg",
                {{14.2, 90}, {1, 2}},
                mapping(EnergyBragg{3.1356, 1}, SignalDirect{1}),
                {12398.419843320025 / (std::sin(14.2 * 0.017453292519943295) * 6.2712), 12398.419843320025 / 6.2712},
                {1, 2},
                ""},
        RowCase{"BraggJustAbove90", {{14.2, 90.0000001}, {1, 2}}, mapping(EnergyBragg{3.1356, 1}, SignalDirect{1}), {}, {},
                "Scan 's', row 2: invalid crystal spacing or Bragg angle"},
        RowCase{"BraggZero", {{0}, {1}}, mapping(EnergyBragg{3.1356, 1}, SignalDirect{1}), {}, {},
                "Scan 's', row 1: invalid crystal spacing or Bragg angle"},
        RowCase{"TransmissionNegativePair", {{1}, {-2}, {-1}}, mapping(EnergyEv{}, SignalTransmission{1, 2}), {1},
                {std::log(2.0)}, ""},
        RowCase{"TransmissionSignsDiffer", {{1}, {2}, {-1}}, mapping(EnergyEv{}, SignalTransmission{1, 2}), {}, {},
                "Scan 's', row 1: transmission requires nonzero intensities with the same sign"},
        RowCase{"TransmissionZero", {{1, 2}, {2, 2}, {1, 0}}, mapping(EnergyEv{}, SignalTransmission{1, 2}), {}, {},
                "Scan 's', row 2: transmission requires nonzero intensities with the same sign"},
        RowCase{"TransmissionInfinite", {{1}, {INFINITY}, {1}}, mapping(EnergyEv{}, SignalTransmission{1, 2}), {}, {},
                "Scan 's', row 1: column 1 is not finite"},
        RowCase{"Ratio", {{1}, {4}, {6}, {2}}, mapping(EnergyEv{}, SignalRatio{{1, 2}, 3}), {1}, {5}, ""},
        RowCase{"MonitorBeforeDetectors", {{1}, {kNaN}, {2}, {0}}, mapping(EnergyEv{}, SignalRatio{{1, 2}, 3}), {}, {},
                "Scan 's', row 1: incident monitor is zero"},
        RowCase{"DetectorNaN", {{1}, {1}, {kNaN}, {2}}, mapping(EnergyEv{}, SignalRatio{{1, 2}, 3}), {}, {},
                "Scan 's', row 1: column 2 is not finite"},
        RowCase{"SumOverflows", {{1}, {1e308}, {1e308}, {1}}, mapping(EnergyEv{}, SignalRatio{{1, 2}, 3}), {}, {},
                "Scan 's', row 1: calculated signal is not finite"},
        RowCase{"NaNEnergyBeforeSignal", {{1, kNaN}, {1, kNaN}}, mapping(EnergyEv{}, SignalDirect{1}), {}, {},
                "Scan 's', row 2: energy must be positive and finite"},
        RowCase{"DescendingKept", {{3, 2, 1}, {30, 20, 10}, {kNaN}}, mapping(EnergyEv{}, SignalDirect{1}), {3, 2, 1},
                {30, 20, 10}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The scan is only read: its columns keep their descending order after arrays runs.
TEST(ScanArrays, ScanUnchanged) {
    const MeasurementScan scan = scan_of({{3, 2, 1}, {30, 20, 10}});
    const MeasurementScan copy = scan;
    const SpectrumMapping m = mapping(EnergyEv{}, SignalDirect{1});
    ASSERT_TRUE(arrays(scan, &m).has_value());
    EXPECT_EQ(scan.columns[0].values, copy.columns[0].values);
    EXPECT_EQ(scan.columns[1].values, copy.columns[1].values);
}

// to_spectrum sorts rows by ascending energy and keeps each signal value with its energy, so 3, 1,
// 2 with 30, 10, 20 becomes 1, 2, 3 with 10, 20, 30. It leaves e0 and the normalization method
// unset, and without a mapping it fails with the same message as arrays.
TEST(ToSpectrum, SortsByEnergyAndLeavesStagesUnset) {
    const MeasurementScan scan = scan_of({{3, 1, 2}, {30, 10, 20}});
    const SpectrumMapping m = mapping(EnergyEv{}, SignalDirect{1});
    const auto spectrum = to_spectrum(scan, &m);
    ASSERT_TRUE(spectrum.has_value());
    const auto& energy = *spectrum->energy();
    const auto& mu = *spectrum->mu();
    EXPECT_EQ(std::vector<double>(energy.begin(), energy.end()), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(std::vector<double>(mu.begin(), mu.end()), (std::vector<double>{10, 20, 30}));
    EXPECT_FALSE(spectrum->e0().has_value());
    EXPECT_FALSE(spectrum->normalization_method().has_value());
    EXPECT_EQ(to_spectrum(scan, nullptr).error().message,
              "Scan 's': select an explicit energy/signal mapping (0 detected choices)");
}
