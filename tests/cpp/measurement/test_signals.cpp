/*
 * Tests signal-candidate handling on a MeasurementScan. add appends a named mapping exactly as
 * given. normalized_name folds a column name for matching. infer reads the scan's columns and
 * appends transmission, fluorescence, reference, yield and direct candidates, plus unit notes in
 * scan.warnings. Each test builds a scan from Col rows with scan_of, so column indices follow list
 * order from zero, with the energy column first. It then reads back candidate names with names,
 * checking which candidates appear, their order and the column indices inside their mappings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "measurement/signals/signals.h"

using namespace measurement;

namespace {

// Exact note that infer adds when the energy axis declares no units. Tests compare whole warning
// vectors against it, so its wording here must match the text infer produces.
const std::string kUnitsNote =
    "Energy units are not declared; the named energy axis is interpreted as eV. Override the mapping if needed.";

// One column for scan_of. Units default to none and values to {1.0, 2.0}; the non-zero value lets
// a detector column qualify unless a test overrides the values.
struct Col {
    std::string name;
    std::optional<std::string> units = std::nullopt;
    std::vector<double> values = {1.0, 2.0};
};

// Copies each Col into scan.columns in list order, so a column's index equals its position in the
// list.
MeasurementScan scan_of(const std::vector<Col>& cols) {
    MeasurementScan scan;
    for (const auto& c : cols) scan.columns.push_back({c.name, c.units, c.values});
    return scan;
}

// Candidate names in the order add or infer appended them.
std::vector<std::string> names(const MeasurementScan& scan) {
    std::vector<std::string> out;
    for (const auto& s : scan.signals) out.push_back(s.name);
    return out;
}

// The first call uses energy column 99 and signal index 99, which lie past any column, and the
// second repeats the name "a". Both calls still land in scan.signals, so add checks neither
// indices nor duplicate names.
TEST(SignalsAdd, AppendsWithoutChecking) {
    MeasurementScan scan;
    signals::add(scan, "a", 99, EnergyBragg{3.0, 0.5}, SignalRatio{{7, 7}, 99});
    signals::add(scan, "a", 0, EnergyEv{}, SignalDirect{0});
    ASSERT_EQ(scan.signals.size(), 2u);
    // The stored mapping holds the energy column, energy conversion and signal conversion just as
    // they were passed.
    EXPECT_EQ(scan.signals[0].mapping, (SpectrumMapping{99, EnergyBragg{3.0, 0.5}, SignalRatio{{7, 7}, 99}}));
    EXPECT_EQ(scan.signals[1].name, "a");
}

// Case folding covers the whole string, but only blanks, hyphens and underscores are removed.
// Tabs, dots and parentheses survive.
TEST(SignalsNormalizedName, LowerCasesFullyAndDropsBlanksHyphensUnderscores) {
    EXPECT_EQ(signals::normalized_name("Mono-Energy_X y"), "monoenergyxy");
    EXPECT_EQ(signals::normalized_name("H\xCE\xBD"), "h\xCE\xBD");  // "Hν"
    EXPECT_EQ(signals::normalized_name("I0\t.(x)"), "i0\t.(x)");
    EXPECT_EQ(signals::normalized_name("ENERGY SETPOINT.X"), "energysetpoint.x");
}

// Columns are Energy(0), CEY(1), I0(2), IRef(3), I_t(4), PIPS(5), TEY(6) and pey(7). Candidates
// come out in a fixed kind order (transmission, fluorescence, reference, tey, pey, cey), not in
// column order.
TEST(SignalsInfer, TransmissionFluorescenceReferenceAndYieldsInOrder) {
    auto scan = scan_of({{"Energy", "eV"}, {"CEY"}, {"I0"}, {"IRef"}, {"I_t"}, {"PIPS"}, {"TEY"}, {"pey"}});
    signals::infer(scan);
    EXPECT_EQ(names(scan), (std::vector<std::string>{"transmission", "fluorescence", "reference", "tey", "pey", "cey"}));
    EXPECT_TRUE(scan.warnings.empty());
    // Transmission pairs monitor I0 (index 2) with I_t (index 4).
    EXPECT_EQ(scan.signals[0].mapping, (SpectrumMapping{0, EnergyEv{}, SignalTransmission{2, 4}}));
    // Fluorescence divides PIPS (index 5) by the monitor I0 (index 2).
    EXPECT_EQ(scan.signals[1].mapping, (SpectrumMapping{0, EnergyEv{}, SignalRatio{{5}, 2}}));
    // The reference reuses the transmission form, with I_t (index 4) first and IRef (index 3)
    // second.
    EXPECT_EQ(scan.signals[2].mapping, (SpectrumMapping{0, EnergyEv{}, SignalTransmission{4, 3}}));
    // Each yield divides its own column by I0: here TEY (index 6), and below CEY (index 1).
    EXPECT_EQ(scan.signals[3].mapping, (SpectrumMapping{0, EnergyEv{}, SignalRatio{{6}, 2}}));
    EXPECT_EQ(scan.signals[5].mapping, (SpectrumMapping{0, EnergyEv{}, SignalRatio{{1}, 2}}));
}

// "Energy" in deg is the first energy-named column, and because deg is not accepted, the later eV
// column is never tried. The result is neither candidates nor a note.
TEST(SignalsInfer, OnlyTheFirstEnergyColumnCounts) {
    auto scan = scan_of({{"Energy", "deg"}, {"E", "eV"}, {"I0"}, {"It"}});
    signals::infer(scan);
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_TRUE(scan.warnings.empty());
}

// Units are compared lower-cased, so "KeV" selects the keV conversion.
TEST(SignalsInfer, UnitsDecideTheConversion) {
    auto kev = scan_of({{"energy", "KeV"}, {"i0"}, {"it"}});
    signals::infer(kev);
    ASSERT_EQ(kev.signals.size(), 1u);
    EXPECT_EQ(kev.signals[0].mapping.energy, EnergyConversion{EnergyKev{}});

    // ZapEnergy with no units is read as keV and, unlike a bare "energy", adds no note.
    auto zap = scan_of({{"ZapEnergy"}, {"I0"}, {"It"}});
    signals::infer(zap);
    ASSERT_EQ(names(zap), std::vector<std::string>{"transmission"});
    EXPECT_EQ(zap.signals[0].mapping.energy, EnergyConversion{EnergyKev{}});
    EXPECT_TRUE(zap.warnings.empty());

    // Undeclared (absent or empty) units: eV with a note, even with nothing to propose.
    for (const std::optional<std::string>& units : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        // The scan has only an energy column, so nothing is proposed, yet the note is still added
        // exactly once.
        auto bare = scan_of({{"energy", units}});
        signals::infer(bare);
        EXPECT_TRUE(bare.signals.empty());
        EXPECT_EQ(bare.warnings, std::vector<std::string>{kUnitsNote});
    }

    // Units are compared lower-cased but untrimmed.
    for (const char* units : {" ev", "counts", "eV ", "deg"}) {
        // Each of these units stops inference silently: no candidate and no note.
        auto other = scan_of({{"energy", units}, {"i0"}, {"it"}});
        signals::infer(other);
        EXPECT_TRUE(other.signals.empty()) << units;
        EXPECT_TRUE(other.warnings.empty()) << units;
    }
}

// A heading that carries its unit in parentheses is not taken as an energy axis, so nothing is
// inferred from the I0/It pair.
TEST(SignalsInfer, NameWithItsUnitIsNoAxis) {
    auto scan = scan_of({{"Energy (eV)"}, {"I0"}, {"It"}});
    signals::infer(scan);
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_TRUE(scan.warnings.empty());
}

// Two monitor-like columns (I0 and i_0) remove every candidate that divides by the monitor. The
// reference, built from It and IRef without a monitor, is the only one left.
TEST(SignalsInfer, AmbiguousMonitorLeavesOnlyTheReference) {
    auto scan = scan_of({{"E", "eV"}, {"I0"}, {"i_0"}, {"It"}, {"IRef"}, {"If"}, {"TEY"}});
    signals::infer(scan);
    EXPECT_EQ(names(scan), std::vector<std::string>{"reference"});

    // I0 and Mon together also count as two monitors, so transmission is dropped as well.
    auto two_names = scan_of({{"E", "eV"}, {"I0"}, {"Mon"}, {"It"}});
    signals::infer(two_names);
    EXPECT_TRUE(two_names.signals.empty());
}

// Mu (index 1) and MU (index 4) share a normalized name, so each gets its 1-based position
// appended: column 2 and column 5. xmu is unique and keeps its bare name. With direct columns
// present, no transmission candidate is made from I0/It.
TEST(SignalsInfer, DirectColumnsWinAndSharedNamesCarryTheirPosition) {
    auto scan = scan_of({{"E", "eV"}, {"Mu"}, {"I0"}, {"It"}, {"MU"}, {"xmu"}});
    signals::infer(scan);
    EXPECT_EQ(names(scan), (std::vector<std::string>{"Mu (column 2)", "MU (column 5)", "xmu"}));
    // The suffix in the name is 1-based, while SignalDirect holds the 0-based index 4.
    EXPECT_EQ(scan.signals[1].mapping, (SpectrumMapping{0, EnergyEv{}, SignalDirect{4}}));

    // Direct columns need no signal.
    auto zeros = scan_of({{"E", "eV"}, {"mu", std::nullopt, {0.0, 0.0}}});
    signals::infer(zeros);
    // A direct column is proposed even when all its values are zero, unlike a detector.
    EXPECT_EQ(names(zeros), std::vector<std::string>{"mu"});
}

TEST(SignalsInfer, DetectorNeedsANonZeroValueButTheMonitorDoesNot) {
    const double nan = std::nan("");
    auto zeros = scan_of({{"E", "eV"}, {"I0", std::nullopt, {0, 0}}, {"It", std::nullopt, {0, 0}}});
    signals::infer(zeros);
    // The monitor may be all zero, but so is the detector It, so transmission is refused.
    EXPECT_TRUE(zeros.signals.empty());

    auto empty = scan_of({{"E", "eV"}, {"I0"}, {"It", std::nullopt, {}}});
    signals::infer(empty);
    // A detector with no values at all is refused too.
    EXPECT_TRUE(empty.signals.empty());

    auto with_nan = scan_of({{"E", "eV"}, {"I0", std::nullopt, {0, 0}}, {"It", std::nullopt, {0, nan, -0.0}}});
    signals::infer(with_nan);
    // Since -0.0 equals zero, only the NaN can count as non-zero here. It makes the detector
    // qualify while the all-zero monitor is accepted.
    EXPECT_EQ(names(with_nan), std::vector<std::string>{"transmission"});
}

// The user candidate stays first, and each infer call appends again. This duplicates both the
// transmission candidate and the units note, because the energy column has no units.
TEST(SignalsInfer, KeepsExistingCandidatesAndAppendsOnEachCall) {
    auto scan = scan_of({{"energy"}, {"I0"}, {"It"}});
    signals::add(scan, "mine", 0, EnergyKev{}, SignalDirect{1});
    signals::infer(scan);
    signals::infer(scan);
    EXPECT_EQ(names(scan), (std::vector<std::string>{"mine", "transmission", "transmission"}));
    EXPECT_EQ(scan.warnings, (std::vector<std::string>{kUnitsNote, kUnitsNote}));
}

TEST(SignalsInfer, UnicodeNamesAndNothingForAScanWithoutColumns) {
    auto hv = scan_of({{"H\xCE\xBD", "eV"}, {"I\xE2\x82\x80"}, {"I0"}, {"TRANS"}});  // "Hν", "I₀"
    signals::infer(hv);
    // A single transmission candidate means I₀ and I0 are not both counted as monitors, which
    // would otherwise block it.
    EXPECT_EQ(names(hv), std::vector<std::string>{"transmission"});

    MeasurementScan none;
    signals::infer(none);
    // A scan without columns yields neither candidates nor notes.
    EXPECT_TRUE(none.signals.empty());
    EXPECT_TRUE(none.warnings.empty());
}

TEST(SignalsInfer, ManyDirectColumnsSharingNames) {
    // Counted with a hash map: thousands of direct columns stay fast.
    std::vector<Col> cols{{"E", "eV"}};
    // Odd i gives "mu" and even i gives "XMU", so all 20000 share one normalized name and each is
    // suffixed with its 1-based column. i=0 sits at index 1 (column 2), and i=19999 sits at index
    // 20000 (column 20001).
    for (int i = 0; i < 20000; ++i) cols.push_back({i % 2 ? "mu" : "XMU"});
    auto scan = scan_of(cols);
    signals::infer(scan);
    ASSERT_EQ(scan.signals.size(), 20000u);
    EXPECT_EQ(scan.signals[0].name, "XMU (column 2)");
    EXPECT_EQ(scan.signals[19999].name, "mu (column 20001)");
}

}  // namespace
