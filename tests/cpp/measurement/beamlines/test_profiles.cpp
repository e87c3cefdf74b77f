// Beamline and dialect profiles on built texts: calibrations, format-keyed
// and header-keyed rules, the conflicting-channel rule and their failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../text/text_fixture.h"
#include "measurement/beamlines/calibration.h"
#include "measurement/beamlines/columns.h"

using namespace text_fixture;
using measurement::EnergyBragg;
using measurement::EnergyEv;
using measurement::EnergyKev;
using measurement::SignalRatio;
using measurement::SignalTransmission;
using V = std::vector<std::string>;

namespace {

// Expected as the final warning in each test below that checks the warnings of a scan left with no
// signal candidate.
constexpr const char* kNoCandidate = "Select axis units and detector arithmetic explicitly before creating a spectrum.";
// Expected on every 9809 scan read here: after the Mode note when that applies, and before the
// no-candidate warning.
constexpr const char* k9809Note =
    "9809 uses the observed Bragg angle and header crystal spacing. Counts and offsets are preserved without "
    "applying an additional offset or dead-time correction; auxiliary modes 101/103 are never summed "
    "automatically.";
// Expected first among the warnings when the Mode line is not recognised, as in WithoutModes.
constexpr const char* kModeNote =
    "9809 Mode fields are missing or disagree with the row width; detector roles require explicit selection.";
// Absent only where the energy heading declares an angle. Otherwise it ends the BM23 warnings or
// comes just before the no-candidate one.
constexpr const char* kBm23Note =
    "Historical BM23 energy defaults to keV only when units are undeclared; explicit eV/keV headings take "
    "precedence. All rows and original headings remain intact.";
// Expected when channel metadata in the header disagrees with the columns; the scan is then left
// with no signals.
constexpr const char* kConflictNote = "Conflicting channel metadata requires explicit signal selection.";

// Parses text. On failure it records a non-fatal test failure with the parser's message and
// returns a placeholder holding one empty scan, so callers that index scans[0] still run.
measurement::Measurement read(const std::string& text) {
    auto document = measurement::text::parse(text);
    if (!document) {
        ADD_FAILURE() << "read failed: " << document.error().message;
        return measurement::measurement("<failed>", {measurement::MeasurementScan{}});
    }
    return std::move(*document);
}

// ---- shared helpers ----

TEST(ProfileColumns, UniqueAndNamedCompareFoldedNames) {
    measurement::MeasurementScan scan;
    // Five columns: I0 and i0 fold to the same name, and the last begins with non-ASCII bytes.
    for (const char* name : {"Energy", "I0", "i0", "IT", "\xC3\x89nergie"}) scan.columns.push_back({name, {}, {}});
    // named gives the index of the one column whose case-folded name equals the query, and an
    // empty result when no column or several columns match.
    EXPECT_EQ(measurement::beamlines::named(scan, "energy"), 0u);
    EXPECT_FALSE(measurement::beamlines::named(scan, "i0"));  // two columns fold to "i0"
    EXPECT_EQ(measurement::beamlines::named(scan, "it"), 3u);
    // Only ASCII letters fold.
    EXPECT_FALSE(measurement::beamlines::named(scan, "\xC3\xA9nergie"));
    EXPECT_EQ(measurement::beamlines::named(scan, "\xC3\x89nergie"), 4u);

    // Appends one uncorrected ratio signal that divides column 1 by column 3. The expected
    // SignalRatio lists the numerator columns first, then the denominator.
    measurement::beamlines::ratio(scan, 0, 3, 1);
    ASSERT_EQ(scan.signals.size(), 1u);
    EXPECT_EQ(scan.signals[0].name, "I0 / IT (uncorrected)");
    EXPECT_EQ(scan.signals[0].mapping.signal, (measurement::SignalConversion{SignalRatio{{1}, 3}}));
}

// ---- 9809 ----

std::string pf_file(const std::string& modes, const std::string& extra_header = "",
                    const std::string& mono = " Mono :   SI(111)       D=  3.1355 A    Initial angle=  9.25969 deg\n") {
    // Builds a 9809 text with these lines: title, Mono line carrying D, optional extra header,
    // five headings, a Mode line with the four given values, an Offset line and two rows. The last
    // two mode values belong to detector columns 3 and 4.
    return "  9809     KEK-PF   BL12C\n" + mono + extra_header + "  Angle(c)  Angle(o)    time/s         2         3\n" +
           "      Mode" + modes + "\n" + "    Offset         0         0   826.150   652.975\n" +
           "   9.44433   9.44420      1.00    252916    592687\n" + "   9.43958   9.43960      1.00    256349    604260\n";
}

TEST(Profile9809, SingleMonitorGivesBraggCandidates) {
    const auto document = read(pf_file("         0         0         1         2"));
    EXPECT_EQ(document.format, "9809");
    const auto& scan = document.scans[0];
    EXPECT_EQ(names(scan), (V{"requested_angle", "observed_angle", "time", "i0_3", "it_4"}));
    EXPECT_EQ(units(scan), (V{"deg", "deg", "s", "<none>", "<none>"}));
    EXPECT_EQ(scan.metadata.at("9809_modes"), "[0.0,0.0,1.0,2.0]");
    // Mode 1 marks column 3 as the single monitor and mode 2 marks column 4 as transmission. That
    // gives exactly one candidate, it_4 over i0_3.
    ASSERT_EQ(candidate_names(scan), (V{"it_4"}));
    const auto& mapping = scan.signals[0].mapping;
    // Energy comes from the observed angle in column 1, not the requested one in column 0. The
    // column is already in degrees, so the Bragg scale is 1.0, against 1/2000 for Lytle's motor
    // steps.
    EXPECT_EQ(mapping.energy_column, 1u);
    EXPECT_EQ(mapping.energy, (measurement::EnergyConversion{EnergyBragg{3.1355, 1.0}}));
    EXPECT_EQ(mapping.signal, (measurement::SignalConversion{SignalTransmission{3, 4}}));
    EXPECT_EQ(scan.warnings, (V{k9809Note}));
}

TEST(Profile9809, ModesNameColumnsAndChooseTheMonitor) {
    // Three columns of mode 1: no single monitor, no candidate, names still given.
    auto scan = read(pf_file("         1         1         1         2")).scans[0];
    EXPECT_EQ(names(scan), (V{"requested_angle", "observed_angle", "time", "i0_3", "it_4"}));
    // Without exactly one mode-1 column there is no monitor, so no signal is proposed and the
    // no-candidate warning follows the 9809 note.
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_EQ(scan.warnings, (V{k9809Note, kNoCandidate}));

    // Mode 4 names column 4 as yield and pairs it with the monitor as yield_4 over i0_3, a ratio
    // rather than a transmission.
    scan = read(pf_file("         0         0         1         4")).scans[0];
    EXPECT_EQ(names(scan)[4], "yield_4");
    ASSERT_EQ(candidate_names(scan), (V{"yield_4"}));
    EXPECT_EQ(scan.signals[0].mapping.signal, (measurement::SignalConversion{SignalRatio{{4}, 3}}));

    // Huge and NaN modes saturate or count as 0: plain detectors.
    scan = read(pf_file("         0         0       nan     1e300")).scans[0];
    EXPECT_EQ(names(scan)[3], "detector_3");
    EXPECT_EQ(names(scan)[4], "detector_4");
    // The metadata keeps the raw modes: NaN is written as null and 1e300 as given, while the
    // column names use the codes 0 and 2147483647.
    EXPECT_EQ(scan.metadata.at("9809_modes"), "[0.0,0.0,null,1e300]");
    EXPECT_TRUE(scan.signals.empty());

    // 101 and 103.9 truncate to codes 101 and 103, which both name auxiliary columns.
    scan = read(pf_file("         0         0       101     103.9")).scans[0];
    EXPECT_EQ(names(scan)[3], "auxiliary_3");
    EXPECT_EQ(names(scan)[4], "auxiliary_4");
}

TEST(Profile9809, WithoutModes) {
    std::string text = pf_file("         0         0         1         2");
    // Renaming the keyword leaves no Mode line. Names then fall back to i0 and detector_1, no
    // 9809_modes entry is stored, and the Mode note leads the warnings.
    text.replace(text.find("Mode"), 4, "Mods");
    const auto scan = read(text).scans[0];
    EXPECT_EQ(names(scan), (V{"requested_angle", "observed_angle", "time", "i0", "detector_1"}));
    EXPECT_EQ(scan.metadata.count("9809_modes"), 0u);
    EXPECT_EQ(scan.warnings, (V{kModeNote, k9809Note, kNoCandidate}));
}

TEST(Profile9809, FluorescenceAcquisitionWithTransmissionModes) {
    // An acquisition line naming fluorescence, passed as the extra header between the Mono line
    // and the headings.
    const std::string acquisition = " BL9A      Fluorescence( 3)   Repetition=  1     Points= 1426\n";
    // Modes 1 and 2 describe transmission, which conflicts with the fluorescence acquisition, so
    // no candidate is proposed and a dedicated warning comes first.
    auto scan = read(pf_file("         0         0         1         2", acquisition)).scans[0];
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_EQ(scan.warnings,
              (V{"9809 fluorescence acquisition conflicts with transmission-only detector Mode fields; select the "
                 "signal arithmetic explicitly.",
                 k9809Note, kNoCandidate}));
    // A fluorescence mode keeps its ratio.
    scan = read(pf_file("         0         0         1         3", acquisition)).scans[0];
    EXPECT_EQ(candidate_names(scan), (V{"fluorescence_4"}));
}

TEST(Profile9809, Failures) {
    // An empty Mono line and a Mono line whose D is not a number both fail for lack of spacing.
    EXPECT_EQ(parse_error(pf_file("         0         0         1         2", "", "")),
              "9809: missing monochromator D spacing");
    EXPECT_EQ(parse_error(pf_file("         0         0         1         2", "", " Mono : D= none\n")),
              "9809: missing monochromator D spacing");
    // Rows four wide are one short of two angles, time and two detectors.
    EXPECT_EQ(parse_error(" 9809\n Mono D= 3.1\n Offset 0\n1 2 3 4\n5 6 7 8\n"),
              "9809: expected angle, angle, time and at least two detectors");
}

// A raw Mode value and the int32 code mode_code must give for it.
struct ModeCase {
    double mode;
    std::int32_t code;
};

class ModeCodes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeCodes, TruncateAndSaturate) { EXPECT_EQ(measurement::beamlines::mode_code(GetParam().mode), GetParam().code); }

constexpr double kInf = std::numeric_limits<double>::infinity();
// 2.9 and -2.9 truncate toward zero to 2 and -2, and -0.5 to 0; NaN gives 0. Values from
// 2147483647 up, and from -2147483648 down, infinities included, clamp to those bounds, while
// -2147483647.9 truncates inside the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeCodes,
    ::testing::Values(ModeCase{2.9, 2}, ModeCase{-2.9, -2}, ModeCase{103.9, 103}, ModeCase{-0.5, 0},
                      ModeCase{std::nan(""), 0}, ModeCase{1e300, 2147483647}, ModeCase{-1e300, -2147483647 - 1},
                      ModeCase{kInf, 2147483647}, ModeCase{-kInf, -2147483647 - 1},
                      ModeCase{2147483647.5, 2147483647}, ModeCase{2147483648.0, 2147483647},
                      ModeCase{-2147483648.5, -2147483647 - 1}, ModeCase{-2147483647.9, -2147483647}));

// ---- Lytle ----

std::string lytle_file(const std::string& record) {
    // Builds a Lytle text: the calibration headings, the given record beneath them, a DELEND line
    // and two five-column rows of motor steps and four counts.
    return " NPTS  NS CUEDGE  CUHITE   DSPACE  STPDEG\n" + record + "\n DELEND:  84788.\n" +
           "    85290. 2.17205E+05 1.49807E+04 2.55340E+03 4.20569E+04\n" +
           "    85240. 2.17205E+05 1.49807E+04 2.55340E+03 4.20569E+04\n";
}

TEST(ProfileLytle, CalibrationRecordGivesTheBraggCandidate) {
    // DSPACE 3.1355 and STPDEG 2000 give EnergyBragg{3.1355, 0.0005}, since 1 / 2000 = 0.0005
    // degree per step, applied to motor_steps in column 0.
    const auto document = read(lytle_file("0 0 0 0 3.1355 2000"));
    EXPECT_EQ(document.format, "lytle");
    const auto& scan = document.scans[0];
    EXPECT_EQ(names(scan), (V{"motor_steps", "i0", "it", "if", "ir"}));
    ASSERT_EQ(candidate_names(scan), (V{"transmission"}));
    EXPECT_EQ(scan.signals[0].mapping.energy_column, 0u);
    EXPECT_EQ(scan.signals[0].mapping.energy, (measurement::EnergyConversion{EnergyBragg{3.1355, 0.0005}}));
    EXPECT_EQ(scan.signals[0].mapping.signal, (measurement::SignalConversion{SignalTransmission{1, 2}}));
    EXPECT_TRUE(scan.warnings.empty());
}

TEST(ProfileLytle, Failures) {
    // A record of five values lacks STPDEG, and a record that is not numeric is invalid outright.
    EXPECT_EQ(parse_error(lytle_file("0 0 0 0 3.1355")), "Lytle: missing d spacing or steps per degree");
    EXPECT_EQ(parse_error(lytle_file("calibration follows")), "Lytle: invalid calibration record");
}

// ---- BM23 ----

std::string bm23_file(const std::string& labels, const std::string& it_values = "2 3",
                      const std::string& first_lines = "# E.S.R.F. BM23 XAFS scan\n") {
    // it_values holds the IT values of the two rows, split at its first space; the dashed line
    // goes between the rows.
    const auto space = it_values.find(' ');
    return first_lines + "#L " + labels + "\n" + "8.9  1  " + it_values.substr(0, space) + "\n-----\n" + "9.0  1  " +
           it_values.substr(space + 1) + "\n";
}

TEST(ProfileBm23, UndeclaredEnergyIsKev) {
    const auto document = read(bm23_file("E  I0  IT"));
    EXPECT_EQ(document.format, "bm23");
    const auto& scan = document.scans[0];
    ASSERT_EQ(candidate_names(scan), (V{"transmission"}));
    EXPECT_EQ(scan.signals[0].mapping.energy, (measurement::EnergyConversion{EnergyKev{}}));
    EXPECT_EQ(scan.metadata.at("body_comments"), "[[4,\"-----\"]]");
    EXPECT_EQ(scan.warnings.back(), kBm23Note);
}

TEST(ProfileBm23, ZeroTransmissionGetsTheBeamlineCandidate) {
    const auto scan = read(bm23_file("E  I0  IT", "0 0")).scans[0];
    // With IT zero in both rows a candidate is still proposed, under the name BM23 transmission,
    // with the same keV energy and I0, IT columns.
    ASSERT_EQ(candidate_names(scan), (V{"BM23 transmission"}));
    EXPECT_EQ(scan.signals[0].mapping.energy, (measurement::EnergyConversion{EnergyKev{}}));
    EXPECT_EQ(scan.signals[0].mapping.signal, (measurement::SignalConversion{SignalTransmission{1, 2}}));
}

TEST(ProfileBm23, DeclaredUnits) {
    // An eV heading takes precedence.
    auto scan = read(bm23_file("E(eV)  I0  IT")).scans[0];
    EXPECT_EQ(scan.signals[0].mapping.energy, (measurement::EnergyConversion{EnergyEv{}}));
    // An angle ends the rule: nothing added, not even the note.
    scan = read(bm23_file("E(deg)  I0  IT")).scans[0];
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_EQ(scan.warnings, (V{kNoCandidate}));
    // ... and the header-keyed rules are skipped with it.
    const std::string xdac_first = "XDAC E.S.R.F. BM23\n";
    scan = read(bm23_file("energy(deg)  I0  IFCH1", "2 3", xdac_first)).scans[0];
    EXPECT_TRUE(scan.signals.empty());
    // In eV the XDAC rule proposes IFCH1 over I0 as its only candidate, since the labels hold no
    // IT.
    scan = read(bm23_file("energy(eV)  I0  IFCH1", "2 3", xdac_first)).scans[0];
    EXPECT_EQ(candidate_names(scan), (V{"IFCH1 / I0 (uncorrected)"}));
    // No energy column: only the note.
    scan = read(bm23_file("X  I0  IT")).scans[0];
    EXPECT_EQ(scan.warnings, (V{kBm23Note, kNoCandidate}));
}

TEST(ProfileBm23, BothMarksOnTheFirstLine) {
    // On line 2 the file is a plain table, where a dashed line is no row.
    EXPECT_EQ(parse_error(bm23_file("E  I0  IT", "2 3", "# BM23 XAFS scan\n# E.S.R.F.\n")),
              "text, line 5: invalid numeric row");
}

// ---- APS 12-BM ----

std::string aps_file(const std::string& heading, const std::string& rows) {
    // Builds an APS 12-BM text: a #S scan line, a #C region line and a #C line with the given
    // headings, followed by the rows.
    return "#S 29 exafsscan\n#C exafs_region -200 -20 36\n#C " + heading + "\n" + rows;
}

TEST(ProfileAps12bm, NumberedHeadingsNameTheColumns) {
    // Number prefixes are stripped from the headings, and the parenthesised eV becomes the unit of
    // Energy.
    const auto document = read(aps_file("1_Energy (eV) 2_I0 3_IT", "8000 1 2\n8001 1 3\n"));
    EXPECT_EQ(document.format, "aps_12bm");
    const auto& scan = document.scans[0];
    EXPECT_EQ(names(scan), (V{"Energy", "I0", "IT"}));
    EXPECT_EQ(units(scan), (V{"eV", "<none>", "<none>"}));
    ASSERT_EQ(candidate_names(scan), (V{"transmission"}));
    EXPECT_EQ(scan.signals[0].mapping.energy, (measurement::EnergyConversion{EnergyEv{}}));
}

TEST(ProfileAps12bm, Failures) {
    const char* const kDisagree = "APS 12BM: numbered headings disagree with the numeric row width";
    // Headings numbered 1 and 3 don't match two-wide rows, and in the next case two headings don't
    // match a three-wide row.
    EXPECT_EQ(parse_error(aps_file("1_Energy 3_I0", "1 2\n3 4\n")), kDisagree);
    EXPECT_EQ(parse_error(aps_file("1_Energy 2_I0", "1 2 3\n")), kDisagree);
    EXPECT_EQ(parse_error(aps_file("Energy I0", "1 2\n")), "APS 12BM: missing numbered Energy heading");
    // 2^64 + 1 would wrap to 1 in an unchecked parser; it is no heading number.
    EXPECT_EQ(parse_error(aps_file("1_Energy 18446744073709551617_x", "1 2\n")), kDisagree);
    // The overflowing heading is passed over rather than wrapped, so 1_Energy and 2_I0 still name
    // the two columns and column 1 is I0.
    EXPECT_EQ(read(aps_file("18446744073709551617_x 1_Energy 2_I0", "1 2\n")).scans[0].columns[1].name, "I0");
}

// ---- SSRL ----

TEST(ProfileSsrl, AchievedEnergyAndScaRatios) {
    // Headings come one per line after Data:. With Achieved Energy present, column 1 feeds the
    // energy rather than the requested column 0, and a note saying so ends the warnings.
    auto scan = read("SSRL EXAFS Data Collector 1.3\nData:\nRequested Energy\nAchieved Energy\nI0\nI1\n"
                     "1 2 3 4\n5 6 7 8\n")
                    .scans[0];
    ASSERT_EQ(candidate_names(scan), (V{"transmission"}));
    EXPECT_EQ(scan.signals[0].mapping.energy_column, 1u);
    EXPECT_EQ(scan.warnings.back().rfind("SSRL uses achieved energy", 0), 0u);

    // This text has no achieved energy, so column 0 is used. SCA1.1 and SCA2 each become an
    // uncorrected ratio to I0, while SCA and ICR.1 get none.
    scan = read("SSRL MicroEXAFS Data Collector 1.0\nData:\nRequested Energy\nI0\nSCA1.1\nSCA2\nSCA\nICR.1\n"
                "1 2 3 4 5 6\n")
               .scans[0];
    EXPECT_EQ(candidate_names(scan), (V{"SCA1.1 / I0 (uncorrected)", "SCA2 / I0 (uncorrected)"}));
    EXPECT_EQ(scan.signals[0].mapping.energy_column, 0u);
}

// ---- CLS ----

TEST(ProfileCls, EventHeadingsAndHxmaCandidates) {
    // Two event-1 lines; the second, with four quoted names, names the four columns of the
    // comma-separated rows.
    const std::string header =
        "# CLS Data Acquisition\n#(1) \"$(x)\"\n"
        "#(1) \"BL1606-I1:Energy:sp\" \"BL1606-ID1:mcs04:fbk\" \"BL1606-ID1:mcs05:fbk\" \"BL1606-ID1:mcs03:fbk\"\n";
    const auto scan = read(header + "8000, 1, 2, 3\n8001, 1, 3, 4\n").scans[0];
    EXPECT_EQ(names(scan)[0], "BL1606-I1:Energy:sp");
    // HXMA transmission takes mcs04 in column 1 as I0 and mcs05 in column 2 as IT, and mcs03 over
    // mcs04 adds an uncorrected ratio.
    EXPECT_EQ(candidate_names(scan), (V{"HXMA transmission", "BL1606-ID1:mcs03:fbk / BL1606-ID1:mcs04:fbk (uncorrected)"}));
    EXPECT_EQ(scan.signals[0].mapping.signal, (measurement::SignalConversion{SignalTransmission{1, 2}}));

    // Two event-1 headings against three-wide rows is an error rather than a partial naming.
    EXPECT_EQ(parse_error("# CLS Data Acquisition\n#(1) \"BL1606-I1:Energy:sp\" \"MCS04:FBK\"\n1 2 3\n"),
              "CLS acquisition: event-1 headings disagree with the numeric row width");
}

// ---- XDAC and CMC ----

std::string xdac_file(const std::string& labels, std::size_t width) {
    // Two rows of width numbers, with row r and column c holding c + 1 + r, so width 3 gives 1 2 3
    // then 2 3 4.
    std::string rows;
    for (int r = 0; r < 2; ++r) {
        for (std::size_t c = 0; c < width; ++c) rows += std::to_string(c + 1 + r) + " ";
        rows += "\n";
    }
    return "XDAC V1.4 Datafile V1\n------\n" + labels + "\n" + rows;
}

TEST(ProfileXdac, FourSamplePairs) {
    // I0 with IT1, then I0n with ITn for n from 2 to 4, form four sample pairs; the fourth is I04
    // in column 7 and IT4 in column 8.
    const auto scan = read(xdac_file("Energy  I0  IT1  I02  IT2  I03  IT3  I04  IT4", 9)).scans[0];
    EXPECT_EQ(candidate_names(scan), (V{"sample 1 transmission", "sample 2 transmission", "sample 3 transmission",
                                        "sample 4 transmission"}));
    EXPECT_EQ(scan.signals[3].mapping.signal, (measurement::SignalConversion{SignalTransmission{7, 8}}));
}

TEST(ProfileXdac, ChannelRatiosOtherwise) {
    // A single IT gives plain transmission, followed by one uncorrected ratio over I0 for each
    // IFCH channel.
    auto scan = read(xdac_file("Energy  I0  IT  IFCH1  IFCH3", 5)).scans[0];
    EXPECT_EQ(candidate_names(scan),
              (V{"transmission", "IFCH1 / I0 (uncorrected)", "IFCH3 / I0 (uncorrected)"}));
    // Three full pairs plus a lone I04 yield no candidate at all, not three.
    scan = read(xdac_file("Energy  I0  IT1  I02  IT2  I03  IT3  I04", 8)).scans[0];
    EXPECT_TRUE(scan.signals.empty());
    // Not an XDAC header: no ratios.
    scan = read("# other\nEnergy  I0  IFCH1\n1 2 3\n4 5 6\n").scans[0];
    EXPECT_TRUE(scan.signals.empty());
}

TEST(ProfileCmc, NoteForAnyFormat) {
    // The User line marks CMC data, and its note sits second to last among the warnings.
    const auto scan = read("# User = bmexafs\n# E I0\n1 2\n3 4\n").scans[0];
    EXPECT_EQ(scan.warnings[scan.warnings.size() - 2].rfind("CMC raw and previously corrected", 0), 0u);
}

// ---- conflicting channels ----

TEST(ProfileConflict, SampleChannelLineWithdrawsCandidates) {
    // A Sample line assigning a channel to a column counts as conflicting metadata, so the
    // candidates are withdrawn: conflict note, then the no-candidate warning.
    const auto scan = read("# Sample I1 = col 3\n# energy i0 it\n1 2 3\n4 5 6\n").scans[0];
    EXPECT_TRUE(scan.signals.empty());
    ASSERT_GE(scan.warnings.size(), 2u);
    EXPECT_EQ(scan.warnings[scan.warnings.size() - 2], kConflictNote);
    EXPECT_EQ(scan.warnings.back(), kNoCandidate);
}

TEST(ProfileConflict, DeclaredCountWarningWithdrawsCandidates) {
    // Column.3 declares a third column while the rows are two wide, and that count disagreement
    // also withdraws the candidates.
    const auto scan = read("# Column.1: energy eV\n# Column.3: it\n# energy i0\n1 2\n3 4\n").scans[0];
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_NE(std::find(scan.warnings.begin(), scan.warnings.end(), kConflictNote), scan.warnings.end());
}

}  // namespace
