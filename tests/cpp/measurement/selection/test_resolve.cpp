/*
 * Checks how a spectrum selection is resolved against a scan. Column references given by index or
 * by name become zero-based indices. The energy conversion comes from an explicit choice, else
 * from agreeing signal candidates on the energy column, else from that column's units. Each signal
 * kind then maps its own columns in turn. The helpers build a three-column scan whose last two
 * columns share a name, so lookup by that name hits the ambiguous case, and errors are compared by
 * full message text, which carries the scan id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "measurement/selection/selection.h"

using namespace measurement;

namespace {

// Every column gets the same two values; only names and units matter to these tests.
MeasurementColumn column(std::string name, std::optional<std::string> units = std::nullopt) {
    return MeasurementColumn{std::move(name), std::move(units), {1.0, 2.0}};
}

// Candidates share the name "c" and a direct signal on column 1, so they differ only in energy
// column and conversion.
SignalCandidate candidate(std::size_t energy_column, EnergyConversion energy) {
    return SignalCandidate{"c", SpectrumMapping{energy_column, energy, SignalDirect{1}}};
}

// The repeated "I0" makes lookup by that name ambiguous, while indices 1 and 2 stay valid.
MeasurementScan energy_i0_i0() {
    MeasurementScan scan;
    scan.id = "s1";
    scan.columns = {column("energy"), column("I0"), column("I0")};
    return scan;
}

// Returns an empty string on success so that one EXPECT_EQ can check either outcome.
std::string message_of(const ReadResult<std::size_t>& r) { return r ? "" : r.error().message; }

}  // namespace

TEST(ColumnIndex, NamesAndIndices) {
    const MeasurementScan scan = energy_i0_i0();
    EXPECT_EQ(*column_index(scan, std::size_t{1}), 1u);
    EXPECT_EQ(*column_index(scan, std::size_t{2}), 2u);
    EXPECT_EQ(*column_index(scan, std::string("energy")), 0u);
    // Index 3 is one past the last of the three columns.
    EXPECT_EQ(message_of(column_index(scan, std::size_t{3})), "Scan 's1': column 3 is out of range");
    EXPECT_EQ(message_of(column_index(scan, std::string("I0"))),
              "Scan 's1': column name \"I0\" is ambiguous; use a zero-based index");
    // Name matching is exact: a different case or a leading blank finds nothing rather than
    // falling back to a near match.
    EXPECT_EQ(message_of(column_index(scan, std::string("i0"))),
              "Scan 's1': no column named \"i0\"; inspect scan.columns");
    EXPECT_EQ(message_of(column_index(scan, std::string(" energy"))),
              "Scan 's1': no column named \" energy\"; inspect scan.columns");
    // A default scan has an empty id, and the tab in the name appears escaped in the message.
    EXPECT_EQ(message_of(column_index(MeasurementScan{}, std::string("a\tb"))),
              "Scan '': no column named \"a\\tb\"; inspect scan.columns");
}

TEST(SelectedEnergy, FromCandidatesOnTheColumn) {
    MeasurementScan scan = energy_i0_i0();
    // Column 0 has two keV candidates, so duplicates that agree are no conflict; the eV candidate
    // on column 2 counts only when that column is asked for.
    scan.signals = {candidate(0, EnergyKev{}), candidate(2, EnergyEv{}), candidate(0, EnergyKev{})};
    EXPECT_TRUE(std::holds_alternative<EnergyKev>(*selected_energy(scan, 0)));
    EXPECT_TRUE(std::holds_alternative<EnergyEv>(*selected_energy(scan, 2)));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string conflict = "Conflicting axis calibrations; specify the energy conversion explicitly";
    // NaN compares unequal to itself under IEEE rules, so two identical-looking NaN offsets still
    // conflict.
    scan.signals = {candidate(0, EnergyOffsetEv{nan}), candidate(0, EnergyOffsetEv{nan})};
    EXPECT_EQ(selected_energy(scan, 0).error().message, conflict);
    scan.signals = {candidate(0, EnergyBragg{3.1, 1.0}), candidate(0, EnergyBragg{3.1, 0.5})};
    EXPECT_EQ(selected_energy(scan, 0).error().message, conflict);
    scan.signals = {candidate(0, EnergyEv{}), candidate(0, EnergyKev{})};
    EXPECT_EQ(selected_energy(scan, 0).error().message, conflict);
}

struct UnitsCase {
    const char* name;
    std::optional<std::string> units;
    // Otherwise the expected index of the returned conversion variant: 0 for eV and 1 for keV in
    // these cases.
    int variant;  // -1: no calibration
};

class SelectedEnergyUnits : public ::testing::TestWithParam<UnitsCase> {};

// The scan has no candidates, so any result must come from the column's units.
TEST_P(SelectedEnergyUnits, FallbackOnUnits) {
    MeasurementScan scan;
    scan.id = "s";
    scan.columns = {column("x", GetParam().units)};
    const auto energy = selected_energy(scan, 0);
    if (GetParam().variant < 0) {
        EXPECT_EQ(energy.error().message,
                  "Scan 's': column 0 has no supported energy calibration; specify energy_unit or an explicit "
                  "energy conversion");
    } else {
        EXPECT_EQ(static_cast<int>(energy->index()), GetParam().variant);
    }
}

// Units match regardless of case, as "EV" and "kEV" show, but a leading blank or a spelled-out
// word gives no calibration.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedEnergyUnits,
    ::testing::Values(UnitsCase{"eV", "eV", 0}, UnitsCase{"EV", "EV", 0}, UnitsCase{"KeV", "KeV", 1},
                      UnitsCase{"kEV", "kEV", 1}, UnitsCase{"None", std::nullopt, -1},
                      UnitsCase{"LeadingBlank", " eV", -1}, UnitsCase{"Word", "electronvolt", -1},
                      UnitsCase{"Degrees", "deg", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resolve, ColumnsAndEnergy) {
    MeasurementScan scan = energy_i0_i0();
    scan.columns.push_back(column("it"));
    scan.signals = {candidate(0, EnergyKev{})};
    // The energy column is named and its conversion left open, so it comes from the single keV
    // candidate; "it" resolves to the appended column 3.
    const SpectrumSelection s{std::string("energy"), std::nullopt,
                              TransmissionSelection{std::size_t{1}, std::string("it")}};
    const SpectrumMapping m = *resolve(s, scan);
    EXPECT_EQ(m, (SpectrumMapping{0, EnergyKev{}, SignalTransmission{1, 3}}));

    // A given conversion is used as it is, even where the candidates disagree.
    scan.signals = {candidate(0, EnergyEv{}), candidate(0, EnergyKev{})};
    // The ratio keeps its detectors in the order given, {2, 1}.
    const SpectrumSelection given{std::size_t{0}, EnergyOffsetEv{5.0},
                                  RatioSelection{{std::size_t{2}, std::size_t{1}}, std::string("it")}};
    EXPECT_EQ(*resolve(given, scan), (SpectrumMapping{0, EnergyOffsetEv{5.0}, SignalRatio{{2, 1}, 3}}));

    // No detectors resolve; the conversion reports them.
    const SpectrumSelection empty{std::size_t{0}, EnergyEv{}, RatioSelection{{}, std::size_t{1}}};
    // An empty detector list is not an error and yields a ratio with no detectors.
    EXPECT_TRUE(std::get<SignalRatio>(resolve(empty, scan)->signal).detectors.empty());
}

TEST(Resolve, FirstFailureInStepOrder) {
    MeasurementScan scan = energy_i0_i0();
    // Assumes every selection passed to it fails.
    const auto message = [&](const SpectrumSelection& s) { return resolve(s, scan).error().message; };
    // Each later case repairs the earlier steps, showing the order: energy column, then its
    // conversion, then detectors, then the second signal column; the invalid column 9 is never
    // reached in the first two.
    EXPECT_EQ(message({std::string("E"), std::nullopt, DirectSelection{std::size_t{9}}}),
              "Scan 's1': no column named \"E\"; inspect scan.columns");
    EXPECT_EQ(message({std::size_t{0}, std::nullopt, DirectSelection{std::size_t{9}}}),
              "Scan 's1': column 0 has no supported energy calibration; specify energy_unit or an explicit "
              "energy conversion");
    // Detector 7 is reported before column 8, so detectors are checked first.
    EXPECT_EQ(message({std::size_t{0}, EnergyEv{}, RatioSelection{{std::size_t{7}}, std::size_t{8}}}),
              "Scan 's1': column 7 is out of range");
    // Index 1 resolves, so the failure comes from the ambiguous name given second.
    EXPECT_EQ(message({std::size_t{0}, EnergyEv{}, TransmissionSelection{std::size_t{1}, std::string("I0")}}),
              "Scan 's1': column name \"I0\" is ambiguous; use a zero-based index");
}
