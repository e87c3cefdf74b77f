// The generic column table: rows, names, units, notes and metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measurement/text/table_metadata.h"
#include "measurement/text/table_rows.h"
#include "text_fixture.h"

using namespace text_fixture;
using V = std::vector<std::string>;

namespace {

// The warning a table gets when no signal candidate is found; read_table below expects it alone
// for plain "a b" columns.
constexpr const char* kNoCandidate = "Select axis units and detector arithmetic explicitly before creating a spectrum.";
// The warning a table with a named energy column but no declared units carries first.
constexpr const char* kUndeclaredUnits =
    "Energy units are not declared; the named energy axis is interpreted as eV. Override the mapping if needed.";

// A text, the format it is read as, and the exact error message expected.
struct ErrorCase {
    const char* text;
    const char* format;
    const char* message;
};

class TableErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TableErrors, NameTheLine) { EXPECT_EQ(table_error(GetParam().text, GetParam().format), GetParam().message); }

// Line numbers count from 1 and include blank and comment lines. A bad first row reports its own
// line even when blank and comment lines follow it, and a row that fails later reports that row's
// line.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableErrors,
    ::testing::Values(
        ErrorCase{"1\n2\n3\n", "text", "text: no numeric data table"},
        ErrorCase{"", "xdi", "xdi: no numeric data table"},
        ErrorCase{"# 1 2\n# 3 4\n", "text", "text: no numeric data table"},
        ErrorCase{"1.5 mu\n1 2\n3 4\n", "text", "text, line 1: invalid first numeric row"},
        ErrorCase{"1.5 mu\n\n# note\n1 2\n", "text", "text, line 1: invalid first numeric row"},
        ErrorCase{"7,a b\n1 2\n", "text", "text, line 1: invalid first numeric row"},
        ErrorCase{"1 2\n3 x\n", "spec", "spec, line 2: invalid numeric row"},
        ErrorCase{"1 2\n3 4 5\n", "text", "text, line 2: 3 columns; expected 2"},
        ErrorCase{"1 2\n3,,4\n", "text", "text, line 2: invalid numeric row"},
        ErrorCase{"[EX_BEGIN]\n1 2 3\n4 5 6\n[EX_END]\n", "ex3", "EX3: expected energy and absorbance columns"},
        // A line of dashes is a separator only in the "bm23" layout.
        ErrorCase{"1 2\n-----\n3 4\n", "text", "text, line 2: invalid numeric row"},
        // Leading-number rows need a "#" first character and both words.
        ErrorCase{"# Data\n0.5 1.5\n1.0 2.0 12:30:01\n", "text", "text, line 3: invalid numeric row"}));

// The names come from a header comment line whose words match the column count. A row with no
// header gets column_1, column_2 and so on.
TEST(TableNames, LabelLineOfTheHeader) {
    EXPECT_EQ(names(read_table("# Energy I0 It\n1 2 3\n4 5 6\n")), (V{"Energy", "I0", "It"}));
    EXPECT_EQ(names(read_table("#L Energy  I0  It\n1 2 3\n")), (V{"Energy", "I0", "It"}));
    // The line nearest the rows wins; a comment line as first row header is fine.
    EXPECT_EQ(names(read_table("# a b c\n# 1.5 mu\n# x y z\n1 2 3\n")), (V{"x", "y", "z"}));
    EXPECT_EQ(names(read_table("1 2 3\n4 5 6\n")), (V{"column_1", "column_2", "column_3"}));
}

TEST(TableNames, DeclaredColumnsWinWhenComplete) {
    // For a complete set of declarations, the word after the name becomes the unit: "eV" for
    // column 1 and none for "mu ||". The metadata keeps the whole value under the lower-cased key
    // "column.1".
    const auto scan = read_table("# Column.1: energy eV\n# Column.2: mu ||\n# a b\n1 2\n", "xdi");
    EXPECT_EQ(names(scan), (V{"energy", "mu"}));
    EXPECT_EQ(units(scan), (V{"eV", "<none>"}));
    EXPECT_EQ(scan.metadata.at("column.1"), "energy eV");
    // A later declaration of the same number replaces the earlier one.
    EXPECT_EQ(names(read_table("# Column.1: a\n# Column.2: b\n# column.1: c\n1 2\n")), (V{"c", "b"}));
}

TEST(TableNames, IncompleteDeclarationsFallBackWithAWarning) {
    // Columns 1 and 3 are declared, which leaves a gap. So the header labels win, and the warning
    // reports the 2 declarations against 2 columns.
    const auto scan = read_table("# Column.1: energy\n# Column.3: it\n# E I0\n1 2\n");
    EXPECT_EQ(names(scan), (V{"E", "I0"}));
    ASSERT_FALSE(scan.warnings.empty());
    EXPECT_EQ(scan.warnings[0],
              "Declared column count (2) conflicts with the table (2); retained physical table labels and raw header. "
              "Review detector roles.");
}

TEST(TableNames, HugeDeclaredNumbersCostOneEntry) {
    // 4000000000 still fits in 64 bits, so it counts as one declaration; it does not make a table
    // of that size.
    const auto scan = read_table("# Column.4000000000: x\n# a b\n1 2\n");
    EXPECT_EQ(names(scan), (V{"a", "b"}));
    EXPECT_EQ(scan.warnings[0].rfind("Declared column count (1) conflicts with the table (2)", 0), 0u);
    // A number beyond 64 bits is no declaration at all.
    EXPECT_EQ(read_table("# Column.99999999999999999999: x\n# a b\n1 2\n").warnings, (V{kNoCandidate}));
}

TEST(TableNames, DataLinesAndEnumeratedHeadings) {
    // ssrl_ascii names are taken from the lines after "Data:", with blank lines skipped.
    EXPECT_EQ(names(read_table("Data:\nEnergy\n\nI0\n1 2\n", "ssrl_ascii")), (V{"Energy", "I0"}));
    // Only the first "Data:" line counts; a count mismatch falls through.
    EXPECT_EQ(names(read_table("Data:\nEnergy\nI0\nIt\n1 2\n", "ssrl_ascii")), (V{"column_1", "column_2"}));
    // "n)" headings name columns by their number, and the rest of the line is kept with its
    // spaces, as in "i0 monitor".
    EXPECT_EQ(names(read_table("# 1) energy\n# 2) i0 monitor\n1 2\n")), (V{"energy", "i0 monitor"}));
}

TEST(TableNames, UnitsAndDescriptions) {
    // "Name (unit)" on the label line gives the unit. A "= {…}" description replaces the name.
    // Only the first description of a name is kept ("Monochromator energy", not "second"), and an
    // unclosed brace still counts ("monitor").
    auto scan = read_table("# Energy (eV) = {Monochromator energy}\n# Energy (eV), I0\n1 2\n");
    EXPECT_EQ(names(scan), (V{"Energy", "I0"}));
    EXPECT_EQ(units(scan), (V{"eV", "<none>"}));
    scan = read_table("# Energy = {Monochromator energy}\n# Energy = {second}\n# I0 = {monitor\n# Energy (eV), I0\n1 2\n");
    EXPECT_EQ(names(scan), (V{"Monochromator energy", "monitor"}));
    EXPECT_EQ(units(scan), (V{"eV", "<none>"}));
}

TEST(TableNames, FioDeclarations) {
    // FIO sections start with "!" lines and "%c", "%p" and "%d" markers. Only the "Col n name
    // TYPE" lines under "%d" name columns, and the rows follow them.
    const std::string fio = "!\n%c\n scan\n!\n%p\n sample = x\n!\n%d\n Col 1 energy DOUBLE\n Col 2 ion1 DOUBLE\n"
                            " 8000.0 1.5\n 8001.0 1.6\n";
    auto document = measurement::text::parse(fio);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->format, "fio");
    EXPECT_EQ(names(document->scans[0]), (V{"energy", "ion1"}));

    // A 20-digit column index overflows. It draws its own warning, and the one remaining
    // declaration then conflicts with the 2 columns.
    std::string overflow = fio;
    overflow.replace(overflow.find("Col 1"), 5, "Col 99999999999999999999");
    auto scan = read_table(overflow, "fio");
    EXPECT_EQ(scan.warnings[0], "FIO column index is out of range; select columns explicitly.");
    EXPECT_EQ(scan.warnings[1].rfind("Declared column count (1) conflicts with the table (2)", 0), 0u);

    // With the second declaration removed, one declaration faces two columns, which gives the same
    // fallback warning.
    std::string missing = fio;
    missing.erase(missing.find(" Col 2"), std::string(" Col 2 ion1 DOUBLE\n").size());
    scan = read_table(missing, "fio");
    EXPECT_EQ(scan.warnings[0].rfind("Declared column count (1) conflicts with the table (2)", 0), 0u);
}

TEST(TableRows, CommentsTrailerAndScanName) {
    const auto scan = read_table("#S 12 ascan\n# E I0\n1 2 # spike\n# gap\n3 4\nEND\n5 6\n");
    EXPECT_EQ(scan.id, "12 ascan");
    EXPECT_EQ(scan.label, "12 ascan");
    EXPECT_EQ(scan.columns[0].values, (std::vector<double>{1, 3}));
    EXPECT_EQ(scan.header, "#S 12 ascan\n# E I0\nEND\n5 6");
    EXPECT_EQ(scan.metadata.at("row_comments"), "[\" spike\",\"\"]");
    EXPECT_EQ(scan.metadata.at("body_comments"), "[[4,\"# gap\"]]");
    // The third argument is the scan index, and an id with no heading is built from it plus one,
    // so 4 gives "scan_5".
    EXPECT_EQ(read_table("1 2\n", "text", 4).id, "scan_5");
    // A "#" with nothing after it is an empty comment: no metadata.
    EXPECT_EQ(read_table("1 2 #\n3 4\n").metadata.count("row_comments"), 0u);
}

TEST(TableRows, LaterRowsOfEveryForm) {
    // Rows after the first in other forms than the plain one (Unicode
    // blanks, commas, "D" exponents, comments, words) hold the same places.
    const auto scan = read_table("1 2\n3\xC2\xA0" "4\n5.0D1, 6 # c\n-inf 8 #\n9e0 1E+1 # d\n");
    EXPECT_EQ(scan.columns[0].values, (std::vector<double>{1, 3, 50, -HUGE_VAL, 9}));
    EXPECT_EQ(scan.columns[1].values, (std::vector<double>{2, 4, 6, 8, 10}));
    EXPECT_EQ(scan.metadata.at("row_comments"), "[\"\",\"\",\" c\",\"\",\" d\"]");
    // A later row with too few numbers reports its count, and a trailing word makes the row
    // invalid.
    EXPECT_EQ(table_error("1 2\n3 4\n5\n"), "text, line 3: 1 columns; expected 2");
    EXPECT_EQ(table_error("1 2\n3 4\n5 6 x\n"), "text, line 3: invalid numeric row");
}

TEST(TableRows, ManyBodyCommentsKeepTheirOrderAndLineNumbers) {
    // More comment lines than are kept while reading: the rest are found
    // again in the text, with blank lines and rows between them; "-" rules
    // are comments in "bm23" only.
    for (const std::string format : {"text", "bm23"}) {
        const std::string rule = format == "bm23" ? "----" : "* rule";
        std::string text = "# E I0\n1 2\n";
        std::string expected = "[";
        for (int i = 0; i < 5000; ++i) {
            const bool quoted = i % 3 == 0;
            const std::string number = std::to_string(i);
            text.append("  ").append(quoted ? "; \"q\" " : rule);
            if (quoted) text.append(number);
            text.append("\n\n3 4\n");
            if (i > 0) expected += ",";
            expected.append("[").append(std::to_string(3 + 3 * i)).append(",\"");
            expected.append(quoted ? "; \\\"q\\\" " : rule);
            if (quoted) expected.append(number);
            expected.append("\"]");
        }
        text += "END\n# after\n";
        expected += "]";
        EXPECT_EQ(read_table(text, format).metadata.at("body_comments"), expected) << format;
    }
}

TEST(TableRows, ManyRowCommentsKeepTheirRows) {
    // More row comments than are kept while reading, with comment lines,
    // blank lines and rows without one between them.
    std::string text = "1 2\n";
    std::string expected = "[\"\"";
    for (int i = 0; i < 5000; ++i) {
        text += "3 4 #r" + std::to_string(i) + "\n# c\n\n5 6\n";
        expected += ",\"r" + std::to_string(i) + "\",\"\"";
    }
    text += "7 8\nEND\n1 # x\n";
    expected += ",\"\"]";
    EXPECT_EQ(read_table(text).metadata.at("row_comments"), expected);
}

TEST(TableRows, EndMarkers) {
    // Each marker, including one padded with spaces, stops the rows after two. No header lines
    // come before the rows, so the header is an empty first line followed by the marker and the
    // line after it.
    for (const char* marker : {"\x1A", "END", "[EX_END]", "END OF DATA", "  END  "}) {
        const auto scan = read_table(std::string("1 2\n3 4\n") + marker + "\nnot a row\n");
        EXPECT_EQ(scan.columns[0].values.size(), 2u) << marker;
        EXPECT_EQ(scan.header, std::string("\n") + marker + "\nnot a row") << marker;
    }
    // "ENDS" and "END-OF" are ordinary (invalid) rows.
    EXPECT_EQ(table_error("1 2\nENDS\n"), "text, line 2: invalid numeric row");
}

TEST(TableRows, Ex3Region) {
    // Only rows between [EX_BEGIN] and [EX_END] are data; the "1 2" before the region is not read.
    // The two columns get fixed names, energy in eV and mu.
    auto document = measurement::text::parse("header\n1 2\n[EX_BEGIN]\n8000 0.1\n8001 0.2\n[EX_END]\ntrailer\n");
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->format, "ex3");
    const auto& scan = document->scans[0];
    EXPECT_EQ(names(scan), (V{"energy", "mu"}));
    EXPECT_EQ(units(scan), (V{"eV", "<none>"}));
    EXPECT_EQ(scan.columns[0].values, (std::vector<double>{8000, 8001}));
    EXPECT_EQ(candidate_names(scan), (V{"mu"}));
}

TEST(TableRows, FixedWidthAngleRows) {
    // With a "Mode" line, rows are cut into fixed-width fields. That is why the last row, where
    // two fields run together without a blank, still gives 1.00 and 1234567890.
    const std::string text =
        " 9809     KEK-PF\n"
        " Mono :   SI(111)       D=  3.13551 A\n"
        "      Mode         1         1         2         2\n"
        "    Offset         0         0         0         0\n"
        "  17.41446  17.41440      1.00   1792467     14016\n"
        "  17.39679  17.39700      1.001234567890     13757\n";
    const auto scan = read_table(text, "9809");
    ASSERT_EQ(scan.columns.size(), 5u);
    EXPECT_EQ(scan.columns[3].values, (std::vector<double>{1792467, 1234567890}));
    EXPECT_EQ(scan.columns[2].values, (std::vector<double>{1.0, 1.0}));
    // Fields are parsed strictly: no "D" exponent inside a fixed field.
    std::string d_exponent = text;
    d_exponent.replace(d_exponent.find("      1.001234567890"), 20, "   1.0D+001234567890");
    EXPECT_EQ(table_error(d_exponent, "9809"), "9809, line 6: invalid numeric row");
    // Without a "Mode" line the joined fields are just a short row.
    std::string no_mode = text;
    no_mode.replace(no_mode.find("Mode"), 4, "Mods");
    EXPECT_EQ(table_error(no_mode, "9809"), "9809, line 6: 4 columns; expected 5");
}

TEST(TableRows, LeadingNumberRows) {
    // The first comment holds "Data" and the second "Date", so a row is read by its leading
    // numbers and "12:30:01" is ignored.
    const auto scan = read_table("# Data file\n# Date: today\n0.5 1.5\n1.0 2.0 12:30:01\n");
    EXPECT_EQ(scan.columns[0].values, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(scan.columns[1].values, (std::vector<double>{1.5, 2.0}));
}

TEST(TableRows, DashRulesInBm23) {
    // In bm23 a dash line is a body comment kept with its line number 3. In "text" the same line
    // fails as a row.
    const auto scan = read_table("# E I0\n1 2\n-----\n3 4\n", "bm23");
    EXPECT_EQ(scan.metadata.at("body_comments"), "[[3,\"-----\"]]");
}

TEST(TableRows, ColumnCapBeforeNames) {
    // 65537 numbers fail against the column limit before any names are made, and exactly 65536 are
    // accepted.
    std::string wide;
    for (int i = 0; i < 65537; ++i) wide += "1 ";
    EXPECT_EQ(table_error(wide + "\n"), "Numeric table exceeds the 65536-column limit");
    std::string widest;
    for (int i = 0; i < 65536; ++i) widest += "1 ";
    EXPECT_EQ(read_table(widest + "\n").columns.size(), 65536u);
}

TEST(TableMetadata, HeaderKeysAreLowerCased) {
    // Keys are lower-cased, non-ASCII letters included. "# :x" gives the empty key, "##" is
    // stripped like "#", the value keeps its later colons ("a:b"), and a line without a colon adds
    // no entry, which leaves 3 entries.
    const auto scan = read_table("# Sample: Cu foil\n# :x\n## \xC3\x89NERGIE : a:b\n# no colon\n1 2\n");
    EXPECT_EQ(scan.metadata.at("sample"), "Cu foil");
    EXPECT_EQ(scan.metadata.at(""), "x");
    EXPECT_EQ(scan.metadata.at("\xC3\xA9nergie"), "a:b");
    EXPECT_EQ(scan.metadata.size(), 3u);
}

// Each input's metadata needs exactly `cost` bytes of the budget: it fits in
// that many and fails, before anything is kept past it, with one fewer.
struct BudgetCase {
    const char* text;
    std::size_t cost;
};

class TableMetadataBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(TableMetadataBudget, FailsOneByteShort) {
    namespace mt = measurement::text;
    // The rows are read once. Metadata is then added twice from the same body, once with the exact
    // budget and once with one byte less.
    const auto body = mt::read_rows(std::string_view(GetParam().text), "text");
    ASSERT_TRUE(body.has_value());
    measurement::TextMap fits;
    EXPECT_TRUE(mt::add_table_metadata(fits, *body, body->header, "text", mt::MetadataBudget(GetParam().cost)));
    measurement::TextMap short_by_one;
    const auto failed =
        mt::add_table_metadata(short_by_one, *body, body->header, "text", mt::MetadataBudget(GetParam().cost - 1));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "text: header and comment metadata exceed the 256 MiB limit");
}

// A header entry costs 1 for key k, 1 for value v and 64, which is 66. For the repeated key, "vvv"
// grows the value by 2 to make 68, and the shorter "w" adds nothing. The shared case is 11 + 8 +
// 66 = 85.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableMetadataBudget,
    ::testing::Values(
        // [[2,"# c"]] and ["x",""]: the JSON texts themselves.
        BudgetCase{"1 2\n# c\n", 11}, BudgetCase{"1 2 #x\n3 4\n", 8},
        // A header entry costs its key, its value and 64 bytes; a repeated
        // key only what its value grows by.
        BudgetCase{"# K: v\n1 2\n", 66}, BudgetCase{"# k: v\n# k: vvv\n# k: w\n1 2\n", 68},
        // All three share one budget.
        BudgetCase{"# k: v\n1 2 #x\n# c\n3 4\n", 11 + 8 + 66}));

TEST(TableNotes, CandidatesAndNonfiniteValues) {
    // The NaN is kept in its column, and a warning says conversion rejects it. The names energy,
    // i0 and it yield one transmission candidate.
    auto scan = read_table("# energy i0 it\n1 2 3\n4 5 nan\n");
    EXPECT_EQ(candidate_names(scan), (V{"transmission"}));
    EXPECT_EQ(scan.warnings, (V{kUndeclaredUnits,
                                "Nonfinite source values are retained; conversion rejects affected selected rows."}));
    EXPECT_TRUE(std::isnan(scan.columns[2].values[1]));
    // Angle and motor-step formats are not inferred from names.
    scan = read_table("cal\n0 0 0 0 3 4\n# energy i0 it\n1 2 3\n", "lytle");
    ASSERT_EQ(candidate_names(scan), (V{"transmission"}));
    EXPECT_TRUE(std::holds_alternative<measurement::EnergyBragg>(scan.signals[0].mapping.energy));
    EXPECT_TRUE(scan.warnings.empty());
}

}  // namespace
