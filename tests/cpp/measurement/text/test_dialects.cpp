// The four text dialects with readers of their own: LNLS, Ritsumeikan, SRS
// and FDMNES, on built texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measurement/text/dialects/dialects.h"
#include "text_fixture.h"

using namespace text_fixture;
using measurement::EnergyEv;
using measurement::EnergyOffsetEv;
using measurement::SignalDirect;
using V = std::vector<std::string>;

namespace {

// Error text expected whenever a dialect's table would exceed 65536 columns.
constexpr const char* kColumnLimit = "Numeric table exceeds the 65536-column limit";

// Parses the text and expects exactly one scan of the given format, with no document-level
// warnings, metadata or datasets. On a read failure it records a test failure and returns an empty
// scan.
measurement::MeasurementScan only_scan(const std::string& text, const char* format) {
    auto document = measurement::text::parse(text);
    if (!document) {
        ADD_FAILURE() << "read failed: " << document.error().message;
        return {};
    }
    EXPECT_EQ(document->format, format);
    EXPECT_EQ(document->scans.size(), 1u);
    EXPECT_TRUE(document->warnings.empty() && document->metadata.empty() && document->datasets.empty());
    // The scan count was only checked with EXPECT, so the vector is tested for emptiness before
    // the first scan is moved out.
    return document->scans.empty() ? measurement::MeasurementScan{} : std::move(document->scans[0]);
}

// ---- LNLS ----

const std::string kLnlsHeading = "\"Data\"\t\"Hora\"\t\"Energia\"\t\"I0\"";

TEST(Lnls, DateAndTimeCellsBecomeMetadata) {
    // Cells may be split by spaces or tabs, and blank lines are skipped. The first two cells of
    // each row are date and time: they are joined by a space, and rows are joined by newlines into
    // row_date_time. The remaining cells become numbers.
    const auto scan = only_scan(kLnlsHeading + "\n01/02/2020 10:00:00 7000.5 123\n\n01/02/2020\t10:00:01\t7001 124\n",
                                "lnls");
    // The scan id is scan_1, and the header is the heading line alone.
    EXPECT_EQ(scan.id, "scan_1");
    EXPECT_EQ(scan.header, kLnlsHeading);
    EXPECT_EQ(names(scan), (V{"energy", "I0"}));
    // "Energia" is named energy with unit eV; I0 carries no unit.
    EXPECT_EQ(units(scan), (V{"eV", "<none>"}));
    EXPECT_EQ(scan.columns[0].values, (std::vector<double>{7000.5, 7001}));
    EXPECT_EQ(scan.metadata.at("row_date_time"), "01/02/2020 10:00:00\n01/02/2020 10:00:01");
    EXPECT_TRUE(scan.signals.empty());
    // Only the warning's prefix is checked.
    EXPECT_EQ(scan.warnings.front().rfind("Original LNLS date/time cells", 0), 0u);
}

TEST(Lnls, HeadingOnlyAndQuotedNames) {
    // A heading with no rows still gives both columns, with empty values and an empty
    // row_date_time.
    auto scan = only_scan(kLnlsHeading + "\n", "lnls");
    EXPECT_EQ(names(scan), (V{"energy", "I0"}));
    EXPECT_TRUE(scan.columns[0].values.empty());
    EXPECT_EQ(scan.metadata.at("row_date_time"), "");
    // Only the quotes are stripped; an empty heading cell stays an empty name.
    scan = only_scan("\"Data\"\t\"Hora\"\t\"\"E\"\"\t\t\" I 0 \"\nd t 1 2 3\n", "lnls");
    // Here the third heading cell also becomes energy. Quotes are stripped without trimming, so "
    // I 0 " keeps its blanks.
    EXPECT_EQ(names(scan), (V{"energy", "", " I 0 "}));
}

TEST(Lnls, Failures) {
    EXPECT_EQ(parse_error(kLnlsHeading + "\n01/02/2020 10:00:00 7000.5 123 9\n"), "LNLS line 2: invalid row width");
    EXPECT_EQ(parse_error(kLnlsHeading + "\n\n01/02/2020 10:00:00 7000.5\n"), "LNLS line 3: invalid row width");
    // A decimal comma is not a number.
    EXPECT_EQ(parse_error(kLnlsHeading + "\nd t 7000.5 1,5\n"), "LNLS line 2: invalid number");
    // The width is checked before the numbers.
    EXPECT_EQ(parse_error(kLnlsHeading + "\nd t x\n"), "LNLS line 2: invalid row width");
}

TEST(Lnls, HeadingCountCappedBeforeNamesAreMade) {
    // 65538 tabs in all give 65539 heading cells, so 65537 data columns, one past the cap.
    const std::string heading = "\"Data\"\t\"Hora\"" + std::string(65537, '\t');
    EXPECT_EQ(parse_error(heading + "\nd t 1\n"), kColumnLimit);
}

// ---- Ritsumeikan ----

constexpr const char* kRitsumeikanNote =
    "The intentional empty CSV spacer is retained as NaN. Real eV and stored channel/monitor ratios are available; "
    "select the experiment's active channel.";

TEST(Ritsumeikan, SpacerColumnAndFixedCandidates) {
    // Lines before the # heading join the header. The empty heading cell becomes the column
    // empty_spacer, filled with NaN, and only "Real eV" gets a unit.
    const auto scan = only_scan("comment line\n#Energy,Ch0(SC),,Real eV\n1,2,,3\n\n4,5,,6\n", "ritsumeikan");
    EXPECT_EQ(scan.header, "comment line\n#Energy,Ch0(SC),,Real eV");
    EXPECT_EQ(names(scan), (V{"Energy", "Ch0(SC)", "empty_spacer", "Real eV"}));
    EXPECT_EQ(units(scan), (V{"<none>", "<none>", "<none>", "eV"}));
    EXPECT_TRUE(std::isnan(scan.columns[2].values[0]) && std::isnan(scan.columns[2].values[1]));
    EXPECT_EQ(scan.columns[3].values, (std::vector<double>{3, 6}));
    // The positions are the acquisition program's; they lie past this table.
    ASSERT_EQ(candidate_names(scan), (V{"SC yield", "MCP yield", "SDD yield"}));
    for (std::size_t i = 0; i < 3; ++i) {
        // All three candidates read energy from Real eV (index 3) and their signal from indices
        // 13, 14 and 15, past this four-column table.
        EXPECT_EQ(scan.signals[i].mapping.energy_column, 3u);
        EXPECT_EQ(scan.signals[i].mapping.energy, (measurement::EnergyConversion{EnergyEv{}}));
        EXPECT_EQ(scan.signals[i].mapping.signal, (measurement::SignalConversion{SignalDirect{13 + i}}));
    }
    // The note is the only warning.
    EXPECT_EQ(scan.warnings, (V{kRitsumeikanNote}));
}

TEST(Ritsumeikan, SixteenColumns) {
    std::string heading = "#Energy,Ch0(SC),,Real eV";
    std::string row = "1,2,,3";
    // The loop adds ch4 to ch15, bringing the table to 16 columns, so indices 13 to 15 now name
    // real columns.
    for (int i = 4; i < 16; ++i) {
        heading.append(",ch").append(std::to_string(i));
        row.append(",").append(std::to_string(i));
    }
    const auto scan = only_scan(heading + "\n" + row + "\n", "ritsumeikan");
    ASSERT_EQ(scan.columns.size(), 16u);
    // The energy column still points at Real eV in the wider table.
    EXPECT_EQ(scan.columns[scan.signals[2].mapping.energy_column].name, "Real eV");
    EXPECT_EQ(names(scan)[15], "ch15");
}

TEST(Ritsumeikan, Failures) {
    // The spacer cell must be truly empty (a blank is refused), and a row must match the heading's
    // width. Rows count from the first data line, blank lines included.
    EXPECT_EQ(parse_error("#Energy,Ch0(SC),,Real eV\n1,2, ,3\n"), "Ritsumeikan row 1: invalid spacer or width");
    EXPECT_EQ(parse_error("#Energy,Ch0(SC),,Real eV\n\n1,2,,3,4\n"), "Ritsumeikan row 2: invalid spacer or width");
    // A cell with a leading space is not numeric.
    EXPECT_EQ(parse_error("#Energy,Ch0(SC),,Real eV\n1, 2,,3\n"), "Ritsumeikan row 1: invalid numeric cell");
    // The spacer is checked before the cells.
    EXPECT_EQ(parse_error("#Energy,Ch0(SC),,Real eV\nx,2,1,3\n"), "Ritsumeikan row 1: invalid spacer or width");
    // A heading with no data line is no table.
    EXPECT_EQ(parse_error("#Energy,Ch0(SC),,Real eV"), "Ritsumeikan: no table");
    // Without the empty heading cell the text is still read as Ritsumeikan, and then refused.
    EXPECT_EQ(parse_error("#Energy,Ch0(SC),Real eV\n1,2,3\n"), "Ritsumeikan: missing spacer");
    // The heading must read "Real eV" exactly; "Real ev" fails.
    EXPECT_EQ(parse_error("#Energy,Ch0(SC),,Real ev\n1,2,,3\n"), "Ritsumeikan: missing Real eV column");
    // 3 + 65535 = 65538 commas make 65539 heading cells, over the cap.
    EXPECT_EQ(parse_error("#Energy,Ch0(SC),," + std::string(65535, ',') + "\n"), kColumnLimit);
}

// ---- SRS ----

const std::string kSrsHeader = " &SRS\n SRSRUN=1,\n &END\n";

TEST(Srs, RecordsJoinTheirContinuationLines) {
    // A record is a six-value line followed by continuation lines that add detector values; the C
    // line and the blank line are skipped. The names run axis, time, i0, it, if and im, then
    // detector_1 and detector_2 for the extra values.
    const auto scan = only_scan(kSrsHeader + "1 2 3 4 5 6\n 7 8\n C comment\n\n11 12 13 14 15 16\n17 18\n", "srs");
    // The header ends at the &END line, without its trailing newline.
    EXPECT_EQ(scan.header, " &SRS\n SRSRUN=1,\n &END");
    EXPECT_EQ(names(scan), (V{"axis", "time", "i0", "it", "if", "im", "detector_1", "detector_2"}));
    EXPECT_EQ(scan.columns[7].values, (std::vector<double>{8, 18}));
    // No candidates are made, and the one warning is checked by prefix only.
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_EQ(scan.warnings.size(), 1u);
    EXPECT_EQ(scan.warnings[0].rfind("Historical SRS axis", 0), 0u);
}

TEST(Srs, DataEndsAtItsEndLines) {
    for (const char* end : {"END OF DATA", "DATA ABORTED BY USER"}) {
        const auto scan = only_scan(kSrsHeader + "1 2 3 4 5 6\n" + end + "\nnot a row\n", "srs");
        // Either end line stops reading, so the following non-numeric line is never parsed.
        EXPECT_EQ(scan.columns[0].values, (std::vector<double>{1})) << end;
    }
}

TEST(Srs, Failures) {
    EXPECT_EQ(parse_error(" &SRS\n1 2 3 4 5 6\n"), "SRS: missing &END header terminator");
    EXPECT_EQ(parse_error(kSrsHeader + "1 2 3 4 5\n"), "SRS line 4: expected six-column record or detector continuation");
    EXPECT_EQ(parse_error(kSrsHeader + "7 8\n"), "SRS line 4: expected six-column record or detector continuation");
    // A non-numeric continuation is reported with its own line number.
    EXPECT_EQ(parse_error(kSrsHeader + "1 2 3 4 5 6\nx y\n"), "SRS line 5: invalid numeric row");
    // Every record must have the same width: the first has 6 values and the second 6 + 1 = 7.
    EXPECT_EQ(parse_error(kSrsHeader + "1 2 3 4 5 6\n1 2 3 4 5 6\n7\n"), "Inconsistent numeric table width");
    // A header with no records also fails the width check.
    EXPECT_EQ(parse_error(kSrsHeader), "Inconsistent numeric table width");
}

TEST(Srs, GrowingRecordStopsAtTheColumnCap) {
    // One record and a million continuation lines: refused once the record
    // passes the cap, long before the end, and before any name is made.
    std::string text = kSrsHeader + "1 2 3 4 5 6\n";
    text.reserve(text.size() + 1000000 * 8);
    // Each line adds four values, so after 16383 lines the record holds 6 + 65532 = 65538 values,
    // past the 65536 cap.
    for (int i = 0; i < 1000000; ++i) text += "1 2 3 4\n";
    EXPECT_EQ(parse_error(text), kColumnLimit);
    // Exactly at the cap is accepted.
    std::string at_cap = kSrsHeader + "1 2 3 4 5 6\n";
    // (65536 - 6) / 2 = 32765 two-value lines give exactly 65536 columns; the last is
    // detector_65530 since 6 + 65530 = 65536.
    for (int i = 0; i < (65536 - 6) / 2; ++i) at_cap += "1 2\n";
    auto document = measurement::text::parse(at_cap);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->scans[0].columns.back().name, "detector_65530");
}

// ---- FDMNES ----

constexpr const char* kFdmnesNote =
    "FDMNES is a calculated reference: conversion adds the declared E_edge (eV) to the original relative axis, "
    "following Larch read_fdmnes. Stored amplitudes and convolution are retained; no additional Shift or "
    "broadening is applied.";

TEST(Fdmnes, EdgeEnergyOffsetsTheRelativeAxis) {
    // The "= E_edge, Z, n_edge" line lists E_edge first, so the first value, 8979.0, is the edge,
    // stored in metadata as 8979. Only "<xanes>" becomes a candidate, and it reads energy as the
    // relative axis plus that offset.
    const auto scan = only_scan(
        "# FDMNES program, Revision 2022\n#    Date = 21 01 2022\n 8979.0 29 1 = E_edge, Z, n_edge\n"
        "    Energy    <xanes>    nan_col\n -1.0 0.5 nan\n 0.0 0.7 1\n",
        "fdmnes");
    EXPECT_EQ(units(scan), (V{"eV relative to E_edge", "<none>", "<none>"}));
    EXPECT_EQ(scan.metadata.at("fdmnes.e_edge_ev"), "8979");
    EXPECT_EQ(scan.metadata.at("data_kind"), "calculated reference");
    ASSERT_EQ(candidate_names(scan), (V{"<xanes>"}));
    EXPECT_EQ(scan.signals[0].mapping.energy, (measurement::EnergyConversion{EnergyOffsetEv{8979}}));
    EXPECT_EQ(scan.signals[0].mapping.signal, (measurement::SignalConversion{SignalDirect{1}}));
    // The unit notes go; the nonfinite note stays.
    EXPECT_EQ(scan.warnings, (V{"Nonfinite source values are retained; conversion rejects affected selected rows.",
                                kFdmnesNote}));
}

TEST(Fdmnes, EdgeAtItsNamedPosition) {
    const auto scan = only_scan("# FDMNES program\n# 1.25 20000.5 = Gamma_hole,E_edge\nEnergy <xanes>\n1 2\n3 4\n",
                                "fdmnes");
    // E_edge is the second name after "=", so the second value, 20000.5, is taken.
    EXPECT_EQ(scan.metadata.at("fdmnes.e_edge_ev"), "20000.5");
}

TEST(Fdmnes, Failures) {
    const char* const kEdge = "FDMNES: missing finite positive E_edge in the original header";
    // The edge must be finite and positive, so -1 is refused.
    EXPECT_EQ(parse_error("# FDMNES program\n -1 = E_edge\nEnergy <xanes>\n1 2\n"), kEdge);
    // The first E_edge line decides: inf is refused even though a later line gives 5.
    EXPECT_EQ(parse_error("# FDMNES program\n inf = E_edge\n 5 = E_edge\nEnergy <xanes>\n1 2\n"), kEdge);
    // A line naming only Z gives no edge.
    EXPECT_EQ(parse_error("# FDMNES program\n 5 = Z\nEnergy <xanes>\n1 2\n"), kEdge);
    // Too few values for the name's position: the line is passed over.
    EXPECT_EQ(parse_error("# FDMNES program\n 5 = Z, E_edge\n 7 = E_edge\nEnergy <xanes>\n1 2\n3 4\n"), "<read>");
    // The energy column must be named "Energy"; "E" is refused.
    EXPECT_EQ(parse_error("# FDMNES program\n 5 = E_edge\nE <xanes>\n1 2\n"), "FDMNES: missing Energy column");
    // A header with no rows after it has no numeric table.
    EXPECT_EQ(parse_error("# FDMNES program\n 5 = E_edge\n"), "fdmnes: no numeric data table");
}

}  // namespace
