/*
 * Feeds XTUNES text through the general measurement entry point and checks how saved records
 * become scans, archived datasets, metadata and notes. read hands the text over as bytes, so
 * format detection and decoding run before the XTUNES reader. error_of turns a failed result into
 * its message for direct comparison. Successful cases pin ids, labels, columns, signals, warnings,
 * headers and dataset shapes and attributes. A parameterized table pins each error message with
 * its record and line; the last tests cover the column cap, a preamble reached only by a direct
 * reader call, and entry-level notes for legacy, gzip and UTF-16 input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../entry/gzip_fixture.h"
#include "measurement/entry/parse_measurement.h"
#include "measurement/xtunes/parse.h"

namespace {

using measurement::Measurement;
using measurement::ReadResult;

// Wraps the text as raw bytes so every case goes through the same detection and decoding path that
// a file's bytes would take.
ReadResult<Measurement> read(const std::string& text) {
    return measurement::parse_measurement(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Returns "no error" on success, so a failure case that unexpectedly reads shows a readable
// mismatch rather than an exception.
std::string error_of(const ReadResult<Measurement>& result) {
    return result ? std::string("no error") : result.error().message;
}

// Every XTUNES scan in these tests carries this warning first.
const std::string kArchiveNote =
    "Saved XTUNES settings and tables are archived separately. They do not initialize velmora processing or "
    "require the original Windows paths.";
// Follows the archive note when a record has no absorption table, as in the XANES-only record, or
// its absorption table has zero rows.
const std::string kNoPointsNote =
    "This record has no absorption points. Saved chi or Fourier tables remain available as archived datasets.";

// One record with no #XTSP line: a source path, a #Fourier section with two parameters, a two-row
// BG table and a one-row Xi table.
const std::string kSingleRecord =
    "DataFileName=C:\\data\\cu.dat\n"
    "#Fourier\n"
    "kmin=2.0\n"
    "kmax=12.0\n"
    "BG Plot\t2\n"
    "E Mu Bg\n"
    "8979.0 0.10 0.05\n"
    "8980.0 0.12 0.06\n"
    "Xi Plot\t1\n"
    "k chi\n"
    "2.0 0.01\n";

TEST(Xtunes, SingleRecordBecomesOneScanAndItsDatasets) {
    const auto result = read(kSingleRecord);
    ASSERT_TRUE(result) << error_of(result);
    const Measurement& m = *result;
    // With no #XTSP line the format is plain xtunes; any #XTSP record makes it xtunes_project.
    EXPECT_EQ(m.format, "xtunes");
    EXPECT_TRUE(m.warnings.empty());
    EXPECT_TRUE(m.metadata.empty());
    ASSERT_EQ(m.scans.size(), 1u);
    const auto& scan = m.scans[0];
    EXPECT_EQ(scan.id, "record_1");
    // Without an #XTSP FilePath, the label is the last component of the DataFileName path.
    EXPECT_EQ(scan.label, "cu.dat");
    ASSERT_EQ(scan.columns.size(), 3u);
    // The BG headings E and Mu become energy and mu, E gains eV units, and an extra heading such
    // as Bg is kept as written.
    EXPECT_EQ(scan.columns[0].name, "energy");
    EXPECT_EQ(scan.columns[0].units, "eV");
    EXPECT_EQ(scan.columns[0].values, (std::vector<double>{8979.0, 8980.0}));
    EXPECT_EQ(scan.columns[1].name, "mu");
    EXPECT_EQ(scan.columns[1].units, std::nullopt);
    EXPECT_EQ(scan.columns[1].values, (std::vector<double>{0.10, 0.12}));
    EXPECT_EQ(scan.columns[2].name, "Bg");
    EXPECT_EQ(scan.columns[2].values, (std::vector<double>{0.05, 0.06}));
    ASSERT_EQ(scan.signals.size(), 1u);
    EXPECT_EQ(scan.signals[0].name, "Stored absorption");
    // The stored absorption signal reads energy from column 0 in eV and takes column 1 directly.
    EXPECT_EQ(scan.signals[0].mapping.energy_column, 0u);
    EXPECT_EQ(scan.signals[0].mapping.energy, measurement::EnergyConversion(measurement::EnergyEv{}));
    EXPECT_EQ(scan.signals[0].mapping.signal, measurement::SignalConversion(measurement::SignalDirect{1}));
    EXPECT_EQ(scan.warnings, std::vector<std::string>{kArchiveNote});
    // The header is the record's whole text minus the final newline.
    EXPECT_EQ(scan.header, kSingleRecord.substr(0, kSingleRecord.size() - 1));
    // Parameters stay in order as a JSON array of section, key, value triples, where the section
    // is the last # marker line above them.
    EXPECT_EQ(scan.metadata, (measurement::TextMap{
                                 {"source_path", "C:\\data\\cu.dat"},
                                 {"ordered_parameters", R"([["#Fourier","kmin","2.0"],["#Fourier","kmax","12.0"]])"},
                             }));

    ASSERT_EQ(m.datasets.size(), 2u);
    // Each counted table becomes a dataset named /record_N/ plus its title, shaped rows by columns
    // and stored row after row: 2 rows of 3 give shape {2, 3} and six values.
    EXPECT_EQ(m.datasets[0].path, "/record_1/BG Plot");
    EXPECT_EQ(m.datasets[0].shape, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(m.datasets[0].values, (std::vector<double>{8979.0, 0.10, 0.05, 8980.0, 0.12, 0.06}));
    EXPECT_FALSE(m.datasets[0].imaginary);
    EXPECT_EQ(m.datasets[0].attributes,
              (measurement::TextMap{
                  {"columns", "E\tMu\tBg"},
                  {"quantity", "Energy in eV; stored absorption. BG also archives background and baseline."},
                  {"origin", "Saved XTUNES output; no velmora processing performed."},
              }));
    EXPECT_EQ(m.datasets[1].path, "/record_1/Xi Plot");
    EXPECT_EQ(m.datasets[1].shape, (std::vector<std::size_t>{1, 2}));
    // The quantity text is chosen by the table title; Xi describes unweighted chi(k).
    EXPECT_EQ(m.datasets[1].attributes.at("quantity"), "Wave number in inverse angstroms; saved unweighted chi(k).");
    EXPECT_EQ(m.datasets[1].attributes.at("columns"), "k\tchi");
}

TEST(Xtunes, ProjectRecordsWithAndWithoutAbsorption) {
    const std::string text =
        "\n  \n"
        "#XTSP FilePath=C:\\proj\\a.xtp\n"
        "DataFileName=C:\\data\\a.dat\n"
        "XANES Plot\t1\n"
        "E norm\n"
        "8979.0 0.5\n"
        "\n"
        "#XTSP FilePath=C:\\proj\\b.xtp\n"
        "DataFileName=/data/b.dat\n"
        "QD Plot\t1\n"
        "E Mu\n"
        "8979.0 0.5\n";
    const auto result = read(text);
    ASSERT_TRUE(result) << error_of(result);
    EXPECT_EQ(result->format, "xtunes_project");
    ASSERT_EQ(result->scans.size(), 2u);
    const auto& a = result->scans[0];
    const auto& b = result->scans[1];
    EXPECT_EQ(a.id, "record_1");
    EXPECT_EQ(a.label, "a.xtp");
    // A XANES table is archived but supplies no scan columns, so record_1 has none and gets the
    // no-points note.
    EXPECT_TRUE(a.columns.empty());
    EXPECT_TRUE(a.signals.empty());
    EXPECT_EQ(a.warnings, (std::vector<std::string>{kArchiveNote, kNoPointsNote}));
    EXPECT_EQ(a.metadata.at("record_path"), "C:\\proj\\a.xtp");
    EXPECT_EQ(a.metadata.at("ordered_parameters"), "[]");
    // record_1's header ends with a newline where the blank line separating the records falls.
    EXPECT_EQ(a.header, "#XTSP FilePath=C:\\proj\\a.xtp\nDataFileName=C:\\data\\a.dat\nXANES Plot\t1\nE norm\n8979.0 0.5\n");
    EXPECT_EQ(b.id, "record_2");
    EXPECT_EQ(b.label, "b.xtp");
    EXPECT_EQ(b.columns.size(), 2u);
    EXPECT_EQ(b.signals.size(), 1u);
    EXPECT_EQ(b.warnings, std::vector<std::string>{kArchiveNote});
    EXPECT_EQ(b.metadata.at("record_path"), "C:\\proj\\b.xtp");
    // A forward-slash source path is kept as written.
    EXPECT_EQ(b.metadata.at("source_path"), "/data/b.dat");
    ASSERT_EQ(result->datasets.size(), 2u);
    EXPECT_EQ(result->datasets[0].path, "/record_1/XANES Plot");
    EXPECT_EQ(result->datasets[0].attributes.at("quantity"), "Energy in eV; saved XTUNES normalized absorption.");
    EXPECT_EQ(result->datasets[1].path, "/record_2/QD Plot");
}

TEST(Xtunes, EmptyAbsorptionTableAndLeadingBlanks) {
    // Spaces before the first key are tolerated, and a zero-row BG table still defines its three
    // columns.
    const auto result = read(
        "  DataFileName=C:\\data\\cu.dat\n"
        "BG Plot\t0\n"
        "E Mu I0\n");
    ASSERT_TRUE(result) << error_of(result);
    const auto& scan = result->scans.at(0);
    EXPECT_EQ(scan.label, "cu.dat");
    ASSERT_EQ(scan.columns.size(), 3u);
    EXPECT_EQ(scan.columns[2].name, "I0");
    EXPECT_TRUE(scan.columns[0].values.empty());
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_EQ(scan.warnings, (std::vector<std::string>{kArchiveNote, kNoPointsNote}));
    // Zero rows give shape {0, 3}.
    EXPECT_EQ(result->datasets.at(0).shape, (std::vector<std::size_t>{0, 3}));
}

TEST(Xtunes, EmbeddedFunctionsInOrder) {
    // CF ImportFile with count 2 must be followed by Func1 and then #Func+2, each a counted table.
    // Everything after a function's count, tabs included, becomes its source_path; when nothing
    // follows the count, source_path is empty.
    const auto result = read(
        "DataFileName=cu.dat\n"
        "CF ImportFile\t2\n"
        "Func1\t1\tC:\\f\\one.txt\textra\n"
        "x y\n"
        "1 2\n"
        "#Func+2\t0\n"
        "x\n"
        "Xi Plot\t0\n"
        "k chi\n");
    ASSERT_TRUE(result) << error_of(result);
    ASSERT_EQ(result->datasets.size(), 3u);
    const auto& f1 = result->datasets[0];
    EXPECT_EQ(f1.path, "/record_1/Func1");
    EXPECT_EQ(f1.attributes.at("source_path"), "C:\\f\\one.txt\textra");
    EXPECT_EQ(f1.attributes.at("quantity"),
              "Archived XTUNES result; interpret using the original headings and settings.");
    EXPECT_EQ(result->datasets[1].path, "/record_1/Func+2");
    EXPECT_EQ(result->datasets[1].attributes.at("source_path"), "");
    // Ordinary tables such as Xi Plot have no source_path attribute at all, unlike a function with
    // an empty one.
    EXPECT_EQ(result->datasets[2].attributes.count("source_path"), 0u);
    // Functions and an Xi table give no absorption columns, so the scan has none.
    EXPECT_TRUE(result->scans.at(0).columns.empty());
}

struct FailureCase {
    const char* name;
    std::string text;
    std::string message;
};

// Prints only the case name, so a failing parameter shows briefly in test output.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class XtunesFailure : public ::testing::TestWithParam<FailureCase> {};

// Messages are compared in full, including the record id and the line number counted over the
// whole text.
TEST_P(XtunesFailure, NamesRecordAndLine) { EXPECT_EQ(error_of(read(GetParam().text)), GetParam().message); }

const std::string kHead = "DataFileName=cu.dat\n";      // line 1
const std::string kXi = "Xi Plot\t1\nk chi\n2.0 0.01\n";  // three lines

INSTANTIATE_TEST_SUITE_P(
    Xtunes, XtunesFailure,
    ::testing::Values(
        FailureCase{"preamble", "DataFileName=x\n#XTSP FilePath=a\n", "XTUNES project: unexpected preamble"},
        FailureCase{"outside", kHead + kXi + "hello\n",
                    "XTUNES record_1, line 5: unexpected content outside a counted table"},
        FailureCase{"second_source", kHead + "\nDataFileName=y\n" + kXi,
                    "XTUNES record_1, line 3: duplicate DataFileName"},
        FailureCase{"ordinal", kHead + "CF ImportFile\t2\nFunc2\t0\nx\n",
                    "XTUNES record_1, line 3: unexpected embedded function ordinal"},
        FailureCase{"plot_between", kHead + "CF ImportFile\t2\nFunc1\t0\nx\nFT Plot\t0\nr\n",
                    "XTUNES record_1, line 5: missing embedded function"},
        FailureCase{"import_between", kHead + "CF ImportFile\t2\nFunc1\t0\nx\nCF ImportFile\t1\n",
                    "XTUNES record_1, line 5: missing embedded function"},
        FailureCase{"parameter_between", kHead + "CF ImportFile\t2\nFunc1\t0\nx\nkmin=2\n",
                    "XTUNES record_1, line 5: missing counted function record"},
        FailureCase{"ends_after_func1", kHead + "CF ImportFile\t2\nFunc1\t0\nx\n",
                    "XTUNES record_1, line 5: truncated embedded function list"},
        FailureCase{"function_count", kHead + "CF ImportFile\t3\n", "XTUNES record_1, line 2: invalid function count"},
        FailureCase{"function_count_missing", kHead + "CF ImportFile\n" + kXi,
                    "XTUNES record_1, line 2: invalid function count"},
        FailureCase{"function_without_import", kHead + "Func1\t0\nx\n",
                    "XTUNES record_1, line 2: unexpected embedded function ordinal"},
        FailureCase{"duplicate_table", kHead + kXi + kXi, "XTUNES record_1, line 5: duplicate counted table"},
        FailureCase{"only_parameters", "DataFileName=cu.dat\n#Fourier\nkmin=2\n",
                    "XTUNES record_1, line 1: no counted tables"},
        FailureCase{"no_source", "#XTSP FilePath=a\n" + kXi, "XTUNES record_1, line 1: missing DataFileName"},
        FailureCase{"second_record_fails", "#XTSP FilePath=a\n" + kHead + kXi + "#XTSP FilePath=b\n" + kXi,
                    "XTUNES record_2, line 6: missing DataFileName"},
        FailureCase{"count_max", kHead + "Xi Plot\t18446744073709551615\nk chi\n2.0 0.01\n",
                    "XTUNES record_1, line 2: truncated counted table"},
        FailureCase{"count_overflow", kHead + "Xi Plot\t18446744073709551616\nk chi\n2.0 0.01\n",
                    "XTUNES record_1, line 2: missing or invalid table count"},
        FailureCase{"count_missing", kHead + "Xi Plot\nk chi\n", "XTUNES record_1, line 2: missing or invalid table count"},
        FailureCase{"count_signed", kHead + "Xi Plot\t-1\nk chi\n", "XTUNES record_1, line 2: missing or invalid table count"},
        FailureCase{"rows_past_record", kHead + "Xi Plot\t2\nk chi\n2.0 0.01\n",
                    "XTUNES record_1, line 2: truncated counted table"},
        FailureCase{"rows_past_record_in_project",
                    "#XTSP FilePath=a\n" + kHead + "Xi Plot\t2\nk chi\n2.0 0.01\n#XTSP FilePath=b\n",
                    "XTUNES record_1, line 3: truncated counted table"},
        FailureCase{"no_heading_line", kHead + "Xi Plot\t0\n", "XTUNES record_1, line 2: truncated counted table"},
        FailureCase{"commented_headings", kHead + "Xi Plot\t0\n#k chi\n", "XTUNES record_1, line 3: missing table headings"},
        FailureCase{"blank_headings", kHead + "Xi Plot\t0\n \n", "XTUNES record_1, line 3: missing table headings"},
        FailureCase{"not_numeric", kHead + "Xi Plot\t2\nk chi\n2.0 0.01\n2.1 x\n",
                    "XTUNES record_1, line 5: invalid numeric table row"},
        FailureCase{"blank_row", kHead + "Xi Plot\t2\nk chi\n\n2.1 0.2\n",
                    "XTUNES record_1, line 4: invalid numeric table row"},
        FailureCase{"wrong_width", kHead + "Xi Plot\t2\nk chi\n2.0 0.01\n2.1 0.02 7\n",
                    "XTUNES record_1, line 5: table width differs from headings"},
        FailureCase{"e_x_headings", kHead + "BG Plot\t1\nE X\n8979 0.1\n",
                    "XTUNES record_1, line 3: expected E and Mu absorption headings"},
        FailureCase{"two_absorption_tables", kHead + "BG Plot\t0\nE Mu\nQD Plot\t0\nE Mu\n",
                    "XTUNES record_1, line 4: multiple absorption tables in one record"},
        // Not function tags, and without "=" not parameters either.
        FailureCase{"func_alone", kHead + kXi + "Func\t0\n",
                    "XTUNES record_1, line 5: unexpected content outside a counted table"},
        FailureCase{"func_negative", kHead + kXi + "Func-1\t0\n",
                    "XTUNES record_1, line 5: unexpected content outside a counted table"},
        FailureCase{"func_letters", kHead + kXi + "Funcx\t0\n",
                    "XTUNES record_1, line 5: unexpected content outside a counted table"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Xtunes, HeadingsPassTheColumnCapBeforeAnyRow) {
    std::string wide = kHead + "Xi Plot\t1\n";
    for (int i = 0; i < 65537; ++i) wide += "c ";
    wide += "\n1\n";
    EXPECT_EQ(error_of(read(wide)), "XTUNES record_1, line 3: Numeric table exceeds the 65536-column limit");
}

TEST(Xtunes, CommentBeforeTheFirstRecordIsAPreamble) {
    // Such a text does not start like XTUNES, so only a direct call reaches the reader.
    const auto result = measurement::xtunes::parse("# comment\n#XTSP FilePath=a\n" + kHead + kXi);
    // The leading comment line counts as a preamble rather than being skipped.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "XTUNES project: unexpected preamble");
}

TEST(Xtunes, EntryNotesFollowTheReader) {
    // "comment=試料" in Shift_JIS makes the text legacy-decoded.
    const std::string sjis = kHead + "comment=\x8E\x8E\x97\xBF\n" + kXi;
    // The decoded value appears in ordered_parameters with an empty section, since no # marker
    // precedes it. The decoding note sits on the measurement, not on the scan.
    const auto legacy = read(sjis);
    ASSERT_TRUE(legacy) << error_of(legacy);
    EXPECT_EQ(legacy->warnings,
              std::vector<std::string>{"Decoded legacy text as Shift-JIS; original bytes are unchanged."});
    EXPECT_EQ(legacy->scans.at(0).metadata.at("ordered_parameters"), "[[\"\",\"comment\",\"\xE8\xA9\xA6\xE6\x96\x99\"]]");

    // Gzip adds its own note after the decoding note.
    const auto wrapped = measurement::parse_measurement(measurement_test::gzip(sjis));
    ASSERT_TRUE(wrapped) << error_of(wrapped);
    EXPECT_EQ(wrapped->warnings, (std::vector<std::string>{"Decoded legacy text as Shift-JIS; original bytes are unchanged.",
                                                           "Source was gzip-compressed."}));

    // UTF-8 text inside gzip gets only the gzip note.
    const auto utf8_wrapped = measurement::parse_measurement(measurement_test::gzip(kSingleRecord));
    ASSERT_TRUE(utf8_wrapped) << error_of(utf8_wrapped);
    EXPECT_EQ(utf8_wrapped->warnings, std::vector<std::string>{"Source was gzip-compressed."});

    // UTF-16 chosen by its mark carries the same note; CRLF line ends arrive as LF.
    std::vector<std::uint8_t> utf16 = {0xFF, 0xFE};
    // Each ASCII byte followed by a zero byte gives little-endian UTF-16 after the FF FE mark.
    for (const char c : std::string("DataFileName=cu.dat\r\n") + kXi) {
        utf16.push_back(static_cast<std::uint8_t>(c));
        utf16.push_back(0);
    }
    const auto wide = measurement::parse_measurement(utf16);
    ASSERT_TRUE(wide) << error_of(wide);
    EXPECT_EQ(wide->warnings,
              std::vector<std::string>{"Decoded legacy text as Shift-JIS; original bytes are unchanged."});
    // The CR is gone, so source_path has no trailing carriage return.
    EXPECT_EQ(wide->scans.at(0).metadata.at("source_path"), "cu.dat");
}

}  // namespace
