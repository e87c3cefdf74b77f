/*
 * Tests the binary readers for the x15b, ssrl_binary and x10c formats through binary::parse, which
 * returns nothing for bytes it does not recognise and otherwise a read result that can still fail.
 * The helpers build files byte by byte. x15b writes a 212-byte header and 64-byte records. Ssrl
 * lays out a text header, a blank-padded points/columns record at offset 80, per-column bytes and
 * labels from offset 800, then little-endian samples. x10c_text prepends a header ending in the
 * DATA START marker. Each case checks column names, values, inferred signal candidates, warnings
 * or exact error text, and real files are read when present.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "measurement/formats/binary.h"
#include "measurement/formats/x10c.h"

using namespace measurement;

using Bytes = std::vector<std::uint8_t>;

namespace {

// UTF-8 encoding of U+FFFD, which the readers put in place of bytes that are not valid text.
const std::string kFFFD = "\xEF\xBF\xBD";
// Warning the ssrl_binary reader adds to every scan, always first in the list.
const std::string kSsrlNote =
    "Historical SSRL binary: decoded legacy float representation; stored detector offsets and weights have "
    "not been applied.";
// Added after kSsrlNote when an energy axis is found by name but no units are declared.
const std::string kUnitsNote =
    "Energy units are not declared; the named energy axis is interpreted as eV. Override the mapping if needed.";

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void put_text(Bytes& b, std::size_t offset, std::string_view text) {
    std::memcpy(b.data() + offset, text.data(), text.size());
}

// Writes the float's bit pattern low byte first, giving little-endian IEEE samples.
void put_float(Bytes& b, std::size_t offset, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// An X15B file of `records` records; record r holds r * 100 + c + 1 in float c.
Bytes x15b(std::size_t records) {
    // Three records give 212 + 3·64 = 404 bytes; each record holds sixteen 4-byte floats, of which
    // the first is skipped.
    Bytes b(212 + 64 * records, 0);
    b[0] = 0xD4;
    put_text(b, 4, "MT 9/23/04\nline two");
    for (std::size_t r = 0; r < records; ++r) {
        put_float(b, 212 + 64 * r, 12345.0f);  // the record's first four bytes are not data
        // Data floats start 4 bytes into the record, so float c of record r sits at 212 + 64r + 4
        // + 4c.
        for (std::size_t c = 0; c < 15; ++c) put_float(b, 212 + 64 * r + 4 + 4 * c, static_cast<float>(r * 100 + c + 1));
    }
    return b;
}

struct Ssrl {
    // The defaults describe 2 points and 3 columns; dimensions must agree with points and columns
    // for the sample area to have the size the reader expects.
    std::string first_line = "SSRL - EXAFS Data Collector 2.0";
    std::string dimensions = "  2   3  ";
    std::vector<std::string> labels = {"ENERGY", "I0", "IT"};
    std::size_t points = 2;
    std::size_t columns = 3;

    // With 3 columns the samples start at 816 + 84 = 900, so build() makes 900 + 4·2·3 = 924
    // bytes.
    std::size_t data_offset() const { return 816 + 28 * columns; }

    // Samples are the IEEE floats row * 10 + column.
    Bytes build() const {
        // Bytes not written below stay blank.
        Bytes b(data_offset() + 4 * points * columns, ' ');
        put_text(b, 0, first_line);
        b[first_line.size()] = '\n';
        b[79] = 0;  // the zero byte among the first 80 that marks a binary file
        // Bytes 80 to 119 hold the blank-padded dimensions record.
        std::fill(b.begin() + 80, b.begin() + 120, ' ');
        put_text(b, 80, dimensions);
        std::fill(b.begin() + 800, b.begin() + 800 + 8 * columns, 0xAB);  // offsets and weights
        // Each label fills a zero-padded 20-byte slot after the 8 bytes per column; labels beyond
        // the column count are dropped.
        for (std::size_t c = 0; c < labels.size() && c < columns; ++c) {
            std::fill(b.begin() + 800 + 8 * columns + 20 * c, b.begin() + 800 + 8 * columns + 20 * (c + 1), 0);
            put_text(b, 800 + 8 * columns + 20 * c, labels[c]);
        }
        for (std::size_t r = 0; r < points; ++r)
            for (std::size_t c = 0; c < columns; ++c)
                put_float(b, data_offset() + 4 * (r * columns + c), static_cast<float>(r * 10 + c));
        return b;
    }
};

std::string x10c_text(std::string_view body) {
    // The header is everything before DATA START; the body, including its leading newline, follows
    // directly.
    return std::string("EXAFS     25-SEP-2002\nNI0902\n") + "DATA START" + std::string(body);
}

// Turns "not recognised" into an error with its own message so every test can go through one
// ReadResult.
ReadResult<Measurement> read(const Bytes& b) {
    auto result = binary::parse(b);
    if (!result) return fail("(not recognised)");
    return std::move(*result);
}

ReadResult<Measurement> read(std::string_view text) { return read(bytes_of(text)); }

std::string error_of(const ReadResult<Measurement>& r) { return r ? "(read)" : r.error().message; }

std::vector<std::string> column_names(const MeasurementScan& scan) {
    std::vector<std::string> names;
    for (const auto& c : scan.columns) names.push_back(c.name);
    return names;
}

// --- recognition ------------------------------------------------------------------------

TEST(BinaryProbe, OtherBytesAreNotRecognised) {
    // Includes a three-byte D4 mark against the four-byte one the X15B tests read, the same bytes
    // reversed, lowercase marker text and a marker missing its last letter.
    const std::vector<std::string> texts = {"", "abc", std::string("\xD4\0\0", 3), std::string("\0\0\0\xD4", 4),
                                   "SSRL text without zero bytes", std::string("SSRL\0short", 10),
                                   "EXAFS but no marker", "EXAFSDATA STAR", "exafs DATA START",
                                   "1 2\n3 4\n"};
    for (const std::string& text : texts) {
        EXPECT_FALSE(binary::parse(bytes_of(text)).has_value()) << text;
    }
    // The 80-byte window: a zero byte at offset 80 is too late.
    Bytes late(100, 'x');
    put_text(late, 0, "SSRL");
    late[80] = 0;
    EXPECT_FALSE(binary::parse(late).has_value());
    // EXAFS directly followed by the marker is recognised; its empty body fails later, as the X10C
    // rejects show.
    EXPECT_TRUE(binary::parse(bytes_of("EXAFSDATA START")).has_value());
}

// --- X15B ---------------------------------------------------------------------------------

TEST(X15b, HeaderOnlyFileHasEmptyNamedColumnsAndBothCandidates) {
    // A file of zero records is still valid.
    auto m = read(x15b(0));
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(m->format, "x15b");
    EXPECT_TRUE(m->warnings.empty());
    ASSERT_EQ(m->scans.size(), 1u);
    const auto& scan = m->scans[0];
    EXPECT_EQ(scan.id, "scan_1");
    EXPECT_EQ(scan.label, "scan_1");
    // Columns 1, 7, 9, 10 and 11 (one-based) get names; the rest are numbered by position.
    EXPECT_EQ(column_names(scan),
              (std::vector<std::string>{"energy", "column_2", "column_3", "column_4", "column_5", "column_6", "i0",
                                        "column_8", "narrow", "wide", "it", "column_12", "column_13", "column_14",
                                        "column_15"}));
    for (const auto& c : scan.columns) {
        EXPECT_TRUE(c.values.empty());
        EXPECT_FALSE(c.units.has_value());
    }
    ASSERT_EQ(scan.signals.size(), 2u);
    EXPECT_EQ(scan.signals[0].name, "transmission");
    // Transmission uses i0 (index 6) and it (index 10); the narrow fluorescence ratio lists narrow
    // (8) as its detector with i0 after it.
    EXPECT_EQ(scan.signals[0].mapping, (SpectrumMapping{0, EnergyEv{}, SignalTransmission{6, 10}}));
    EXPECT_EQ(scan.signals[1].name, "narrow fluorescence");
    EXPECT_EQ(scan.signals[1].mapping, (SpectrumMapping{0, EnergyEv{}, SignalRatio{{8}, 6}}));
    EXPECT_TRUE(scan.warnings.empty());
    // The mark D4 00 00 00 is part of the header: one replacement, then blanks for the zeros.
    ASSERT_EQ(scan.header.size(), 212u + 2);
    // The 17 bytes are the 3-byte replacement, three blanks and the 11 characters of the first
    // line; the 4 mark bytes becoming 6 accounts for the size of 214.
    EXPECT_EQ(scan.header.substr(0, 17), kFFFD + "   MT 9/23/04\n");
    EXPECT_EQ(scan.header.find('\0'), std::string::npos);
}

TEST(X15b, RecordsBecomeRowsOfFifteenFloats) {
    Bytes b = x15b(3);
    // Overwrites float 0 of record 1, so column 0 reads 1, 0.1f, 201; comparing with the widened
    // 0.1f shows the value is not rounded on the way.
    put_float(b, 212 + 64 + 4, 0.1f);
    auto m = read(b);
    ASSERT_TRUE(m.has_value()) << error_of(m);
    const auto& scan = m->scans[0];
    EXPECT_EQ(scan.columns[0].values, (std::vector<double>{1, static_cast<double>(0.1f), 201}));
    // Column 14 is the last float of each record, 15 + 100r.
    EXPECT_EQ(scan.columns[14].values, (std::vector<double>{15, 115, 215}));
}

TEST(X15b, LengthMustBeHeaderPlusWholeRecords) {
    Bytes four{0xD4, 0, 0, 0};
    // Four bytes are enough to be recognised but not to hold the header.
    EXPECT_EQ(error_of(read(four)), "X15B: truncated 212-byte header");
    Bytes short_header = x15b(0);
    short_header.pop_back();
    EXPECT_EQ(error_of(read(short_header)), "X15B: truncated 212-byte header");
    // One byte over or under whole records both report a truncated record: 212 + 192 + 1 and 212 +
    // 191 bytes.
    Bytes extra = x15b(3);
    extra.push_back(0);
    EXPECT_EQ(error_of(read(extra)), "X15B: truncated 64-byte record");
    Bytes partial = x15b(3);
    partial.resize(partial.size() - 1);
    EXPECT_EQ(error_of(read(partial)), "X15B: truncated 64-byte record");
}

// --- SSRL binary ------------------------------------------------------------------------------

TEST(SsrlBinary, ReadsLabelsSamplesNotesAndInferredCandidate) {
    Ssrl file;
    // Labels lose surrounding blanks and trailing zero bytes.
    file.labels = {"  ENERGY", std::string("I0\0\0", 4), "IT "};
    auto m = read(file.build());
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(m->format, "ssrl_binary");
    const auto& scan = m->scans[0];
    EXPECT_EQ(scan.id, "scan_1");
    EXPECT_EQ(column_names(scan), (std::vector<std::string>{"ENERGY", "I0", "IT"}));
    // Values follow row·10 + column: column 0 gives 0 and 10, column 2 gives 2 and 12.
    EXPECT_EQ(scan.columns[0].values, (std::vector<double>{0, 10}));
    EXPECT_EQ(scan.columns[2].values, (std::vector<double>{2, 12}));
    // The note comes first, the inference note after it.
    EXPECT_EQ(scan.warnings, (std::vector<std::string>{kSsrlNote, kUnitsNote}));
    ASSERT_EQ(scan.signals.size(), 1u);
    EXPECT_EQ(scan.signals[0].name, "transmission");
    // The candidate is inferred from the labels, with I0 (1) and IT (2) as the transmission
    // columns.
    EXPECT_EQ(scan.signals[0].mapping, (SpectrumMapping{0, EnergyEv{}, SignalTransmission{1, 2}}));
    // The header keeps all 800 bytes although byte 79 is zero, so zero bytes there are substituted
    // rather than dropped.
    EXPECT_EQ(scan.header.size(), 800u);
    EXPECT_EQ(scan.header.find('\0'), std::string::npos);
    EXPECT_EQ(scan.header.substr(0, 32), "SSRL - EXAFS Data Collector 2.0\n");
}

TEST(SsrlBinary, TransmittedColumnOfZerosGivesNoCandidate) {
    Ssrl file;
    Bytes b = file.build();
    // Zeroes column 2, the IT samples, in both rows.
    for (std::size_t r = 0; r < 2; ++r) put_float(b, file.data_offset() + 4 * (r * 3 + 2), 0.0f);
    auto m = read(b);
    ASSERT_TRUE(m.has_value()) << error_of(m);
    // The units note still appears, so the energy axis is found even when no candidate is made.
    EXPECT_TRUE(m->scans[0].signals.empty());
    EXPECT_EQ(m->scans[0].warnings, (std::vector<std::string>{kSsrlNote, kUnitsNote}));
}

TEST(SsrlBinary, BlankLabelsAreEmptyNamesAndExtraBytesAreIgnored) {
    Ssrl file;
    file.labels = {"", "   ", "x"};
    Bytes b = file.build();
    // Three bytes past the sample area cause no error.
    b.insert(b.end(), {1, 2, 3});
    auto m = read(b);
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(column_names(m->scans[0]), (std::vector<std::string>{"", "", "x"}));
    // With no energy label the units note is absent.
    EXPECT_EQ(m->scans[0].warnings, std::vector<std::string>{kSsrlNote});
}

TEST(SsrlBinary, VaxFloatsWhenTheFirstHeaderLineMentionsOnePointOne) {
    for (const bool vax : {true, false}) {
        Ssrl file;
        if (vax) file.first_line = "SSRL - EXAFS Data Collector 1.1";
        Bytes b = file.build();
        const std::size_t at = file.data_offset();
        const std::uint8_t sample[4] = {0x80, 0x40, 0x00, 0x00};  // VAX 1.0
        const std::uint8_t ieee4[4] = {0x00, 0x00, 0x80, 0x40};   // IEEE 4.0
        std::copy(std::begin(vax ? sample : ieee4), std::end(vax ? sample : ieee4), b.begin() + at);
        // A negative VAX value: -2.5 is IEEE -10.0 (C1 20 00 00) with swapped halves.
        const std::uint8_t negative[4] = {0x20, 0xC1, 0x00, 0x00};
        // Only the VAX run writes the second sample, column 1 of row 0.
        if (vax) std::copy(std::begin(negative), std::end(negative), b.begin() + at + 4);
        auto m = read(b);
        ASSERT_TRUE(m.has_value()) << error_of(m);
        EXPECT_EQ(m->scans[0].columns[0].values[0], vax ? 1.0 : 4.0);
        if (vax) {
            EXPECT_EQ(m->scans[0].columns[1].values[0], -2.5);
        }
        EXPECT_EQ(m->scans[0].warnings[0], kSsrlNote);
    }
}

TEST(SsrlBinary, OnePointOneOnALaterLineKeepsIeeeFloats) {
    Ssrl file;
    Bytes b = file.build();
    // Byte 40 lies after the first line's newline at 31, so "1.1" lands on a later line.
    put_text(b, 40, "\nversion 1.1");
    auto m = read(b);
    ASSERT_TRUE(m.has_value()) << error_of(m);
    // Column 1 keeps its IEEE values 1 and 11.
    EXPECT_EQ(m->scans[0].columns[1].values, (std::vector<double>{1, 11}));
}

TEST(SsrlBinary, ZeroPointsGiveEmptyColumns) {
    Ssrl file;
    // A plus sign on a count is accepted, and zero points are allowed.
    file.dimensions = "+0 3";
    file.points = 0;
    auto m = read(file.build());
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(m->scans[0].columns.size(), 3u);
    EXPECT_TRUE(m->scans[0].columns[0].values.empty());
}

TEST(SsrlBinary, DimensionRecordKeepsOnlyUnsignedIntegerTokens) {
    Ssrl file;
    // Non-numeric words are skipped, leaving 2 and 3.
    file.dimensions = "PTS: 2 COLS: 3";
    auto m = read(file.build());
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(m->scans[0].columns[0].values.size(), 2u);

    Ssrl wide;  // "  128   5  ", as blank-padded on disk
    wide.dimensions = "  128   5  ";
    wide.points = 128;
    wide.columns = 5;
    wide.labels = {"a", "b", "c", "d", "e"};
    auto w = read(wide.build());
    ASSERT_TRUE(w.has_value()) << error_of(w);
    EXPECT_EQ(w->scans[0].columns.size(), 5u);
    EXPECT_EQ(w->scans[0].columns[4].values.size(), 128u);
    // Last sample of column 4: 127·10 + 4.
    EXPECT_EQ(w->scans[0].columns[4].values[127], 1274.0);
}

struct SsrlFailure {
    const char* name;
    std::string dimensions;
    const char* message;
};

class SsrlBinaryRejects : public ::testing::TestWithParam<SsrlFailure> {};

TEST_P(SsrlBinaryRejects, Record) {
    Ssrl file;
    Bytes b = file.build();
    // Replaces only the dimensions window, so the rest of the file still holds 2 points of 3
    // columns.
    std::fill(b.begin() + 80, b.begin() + 120, ' ');
    put_text(b, 80, GetParam().dimensions);
    EXPECT_EQ(error_of(read(b)), GetParam().message);
}

// Exactly two counts are needed; two columns is rejected while three passes, and 4097 is rejected
// while 4096 reaches the length check. 1537228672809129302·3 = 4611686018427387906 passes 2^62 and
// fails as dimensions, while 1537228672809129301·3 = 4611686018427387903, times 4 bytes
// 18446744073709551612, overflows once the 900 header bytes are added.
INSTANTIATE_TEST_SUITE_P(
    Cases, SsrlBinaryRejects,
    ::testing::Values(
        SsrlFailure{"ThreeIntegers", "128 5 7", "SSRL binary: invalid PTS/COLS record"},
        SsrlFailure{"OneInteger", "128", "SSRL binary: invalid PTS/COLS record"},
        SsrlFailure{"Empty", "", "SSRL binary: invalid PTS/COLS record"},
        SsrlFailure{"TwoColumns", "128 2", "SSRL binary: invalid PTS/COLS record"},
        SsrlFailure{"TooManyColumns", "1 4097", "SSRL binary: invalid PTS/COLS record"},
        SsrlFailure{"ZerosGluedToColumns", std::string("128 5\0\0\0", 8), "SSRL binary: invalid PTS/COLS record"},
        SsrlFailure{"Negative", "-2 3", "SSRL binary: invalid PTS/COLS record"},
        SsrlFailure{"BeyondSixtyFourBits", "18446744073709551616 3", "SSRL binary: invalid PTS/COLS record"},
        SsrlFailure{"ProductBeyondSixtyFourBits", "18446744073709551615 4096", "SSRL binary dimensions overflow"},
        SsrlFailure{"ProductAtTwoToThe62", "1537228672809129302 3", "SSRL binary dimensions overflow"},
        SsrlFailure{"SizeBeyondSixtyFourBits", "1537228672809129301 3", "SSRL binary size overflow"},
        SsrlFailure{"MorePointsThanBytes", "3 3", "SSRL binary: truncated samples"},
        SsrlFailure{"MaxColumnsFewBytes", "1 4096", "SSRL binary: truncated samples"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SsrlBinary, LengthChecks) {
    Ssrl file;
    Bytes b = file.build();
    // One byte short of the 924-byte file.
    b.pop_back();
    EXPECT_EQ(error_of(read(b)), "SSRL binary: truncated samples");
    // 799 bytes is one short of the 800-byte header; 80 bytes still hold the zero at 79, so the
    // file is recognised and fails the same way.
    b.resize(799);
    EXPECT_EQ(error_of(read(b)), "SSRL binary: truncated header");
    b.resize(80);
    EXPECT_EQ(error_of(read(b)), "SSRL binary: truncated header");
}

// --- X10C ---------------------------------------------------------------------------------

TEST(X10c, RunTogetherExponentsAreSeparated) {
    // Row 1 has a signed two-digit exponent run into the next number; row 2 splits into 1e+5,
    // -2e-05 and -3.
    auto m = read(x10c_text("\n7000.0 1.0E-05-2.0E-01 3 4 5 6\n7001.0 1e+5-2e-05-3 4 5 6\n"));
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(m->format, "x10c");
    const auto& scan = m->scans[0];
    EXPECT_EQ(scan.header, "EXAFS     25-SEP-2002\nNI0902\n");
    EXPECT_EQ(column_names(scan), (std::vector<std::string>{"energy", "column_2", "column_3", "column_4", "column_5",
                                                            "column_6", "column_7"}));
    EXPECT_EQ(scan.columns[1].values, (std::vector<double>{0.00001, 100000}));
    EXPECT_EQ(scan.columns[2].values, (std::vector<double>{-0.2, -0.00002}));
    EXPECT_EQ(scan.columns[3].values, (std::vector<double>{3, -3}));
    ASSERT_EQ(scan.signals.size(), 1u);
    EXPECT_EQ(scan.signals[0].name, "transmission");
    // With seven columns the first is named energy, and transmission uses columns 3 and 5.
    EXPECT_EQ(scan.signals[0].mapping, (SpectrumMapping{0, EnergyEv{}, SignalTransmission{3, 5}}));
    EXPECT_TRUE(scan.warnings.empty());
    EXPECT_TRUE(m->warnings.empty());
}

TEST(X10c, SeparatingRunTogetherFields) {
    // Starts non-empty to show that out is replaced, not appended to.
    std::string out = "leftover";
    // A blank is put before a minus only when it follows an exponent with a sign and one or two
    // digits.
    const std::pair<const char*, const char*> cases[] = {
        {"7000.0 1.0E-05-2.0E-01 3", "7000.0 1.0E-05 -2.0E-01 3"},
        {"1.5E-03-2.0E+00", "1.5E-03 -2.0E+00"},
        {"1e+5-2e-05-3", "1e+5 -2e-05 -3"},
        {"1E-100-2", "1E-100-2"},  // three exponent digits are left alone
        {"1E5-2", "1E5-2"},        // so is an exponent without sign
        {"1E-5", "1E-5"},
        {"E-1-", "E-1 -"},
        {"e-", "e-"},
        {"", ""},
    };
    for (const auto& [line, expected] : cases) {
        binary::separate_run_together(line, out);
        EXPECT_EQ(out, expected) << line;
    }
}

TEST(X10c, FewerThanSixColumnsKeepTheirNamesAndHaveNoCandidate) {
    // Rows ending in CRLF are accepted.
    auto m = read(x10c_text("\n1 2 3 4 5\r\n6 7 8 9 10\r\n"));
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(column_names(m->scans[0]),
              (std::vector<std::string>{"column_1", "column_2", "column_3", "column_4", "column_5"}));
    EXPECT_TRUE(m->scans[0].signals.empty());
    EXPECT_EQ(m->scans[0].columns[4].values, (std::vector<double>{5, 10}));
}

TEST(X10c, ZeroBytesAreRemovedAndInvalidUtf8Replaced) {
    std::string text = x10c_text(std::string("\n1\0.5 2 3\n", 10));
    // Puts 0xFF after "EXAFS " in the header; separately, the zero byte in "1\0.5" is dropped so
    // the value reads 1.5.
    text.insert(6, "\xFF");
    auto m = read(text);
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(m->scans[0].columns[0].values, std::vector<double>{1.5});
    EXPECT_EQ(m->scans[0].header.substr(0, 9), "EXAFS " + kFFFD);
}

struct X10cFailure {
    const char* name;
    std::string body;
    const char* message;
};

class X10cRejects : public ::testing::TestWithParam<X10cFailure> {};

TEST_P(X10cRejects, Body) { EXPECT_EQ(error_of(read(x10c_text(GetParam().body))), GetParam().message); }

// A body with no rows counts as inconsistent width; a non-numeric line is reported as an invalid
// record even after a ragged row, and an unseparated three-digit exponent fails to parse.
INSTANTIATE_TEST_SUITE_P(
    Cases, X10cRejects,
    ::testing::Values(X10cFailure{"OnlyBlankLines", "\n\n   \n\t\n", "Inconsistent numeric table width"},
                      X10cFailure{"NothingAfterMarker", "", "Inconsistent numeric table width"},
                      X10cFailure{"RaggedRows", "\n1 2 3\n4 5\n", "Inconsistent numeric table width"},
                      X10cFailure{"TextLine", "\n1 2 3\nEND\n", "X10C: invalid fixed-width numeric record"},
                      X10cFailure{"ThreeDigitExponent", "\n1 1.0E-100-2\n", "X10C: invalid fixed-width numeric record"},
                      X10cFailure{"RaggedThenText", "\n1 2\n3\nx\n", "X10C: invalid fixed-width numeric record"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(X10c, FirstRowWiderThanTheColumnCapFails) {
    std::string row;
    // 65537 pairs of "0 " make one column more than the cap.
    for (int i = 0; i < 65537; ++i) row += "0 ";
    EXPECT_EQ(error_of(read(x10c_text("\n" + row + "\n"))), "Numeric table exceeds the 65536-column limit");
    // Dropping one pair leaves 65536 zeros and a trailing blank.
    row.resize(row.size() - 2);  // exactly at the cap
    auto m = read(x10c_text("\n" + row + "\n"));
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(m->scans[0].columns.size(), 65536u);
    EXPECT_EQ(m->scans[0].columns[65535].name, "column_65536");
}

// --- real files (their licences keep them outside the repository) -----------------------------

Bytes shared_file(const std::string& relative) {
    // The directory comes from a build-time macro; a file that cannot be opened yields no bytes.
    const std::filesystem::path path = std::filesystem::path(VELMORA_SHARED_DATA_DIR) / relative;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct RealFile {
    const char* name;
    const char* path;
    const char* format;
    std::size_t rows, columns, candidates;
    std::size_t warnings;
};

class RealBinaryFile : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealBinaryFile, Reads) {
    const auto& f = GetParam();
    const Bytes b = shared_file(f.path);
    // A missing or empty file both give no bytes and skip the case.
    if (b.empty()) GTEST_SKIP() << "shared test data not available";
    auto m = read(b);
    ASSERT_TRUE(m.has_value()) << error_of(m);
    EXPECT_EQ(m->format, f.format);
    ASSERT_EQ(m->scans.size(), 1u);
    const auto& scan = m->scans[0];
    ASSERT_EQ(scan.columns.size(), f.columns);
    for (const auto& c : scan.columns) EXPECT_EQ(c.values.size(), f.rows) << c.name;
    EXPECT_EQ(scan.signals.size(), f.candidates);
    EXPECT_EQ(scan.warnings.size(), f.warnings);
    if (f.warnings) {
        EXPECT_EQ(scan.warnings[0], kSsrlNote);
    }
    // Energies of every file lie in the hard X-ray range.
    const auto& energy = scan.columns[scan.signals.at(0).mapping.energy_column].values;
    for (double e : energy) ASSERT_TRUE(e > 1000 && e < 40000) << e;
}

// Each ssrl_binary entry expects two warnings, the first checked to be kSsrlNote.
INSTANTIATE_TEST_SUITE_P(
    Shared, RealBinaryFile,
    ::testing::Values(RealFile{"X15b", "x15b/x15b.dat", "x15b", 321, 15, 2, 0},
                      RealFile{"SsrlVax", "ssrl_binary/ssrlb.dat", "ssrl_binary", 635, 6, 1, 2},
                      RealFile{"SsrlIeee", "ssrl_binary/IN_540_001.003", "ssrl_binary", 431, 79, 1, 2},
                      RealFile{"X10c", "x10c/x10c.dat", "x10c", 547, 8, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
