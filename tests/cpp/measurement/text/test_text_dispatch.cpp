// Which reader and format name a text gets, and multi-scan sections.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "measurement/json/write.h"
#include "measurement/text/format.h"
#include "text_fixture.h"

using namespace text_fixture;
using measurement::text::Dialect;

namespace {

struct FormatCase {
    const char* text;
    const char* format;
};

class FormatName : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatName, FirstRuleThatHolds) {
    EXPECT_FALSE(measurement::text::dialect(GetParam().text));
    EXPECT_EQ(measurement::text::format_name(GetParam().text), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatName,
    ::testing::Values(FormatCase{" \"Data\"\t\"Hora\"\n1 2\n", "text"},
                      FormatCase{"x\nFDMNES program\n", "text"},
                      FormatCase{"  9809  KEK\n1 2\n", "9809"},
                      FormatCase{"BM23 9809 E.S.R.F.\n", "bm23"},
                      FormatCase{" # XDI/1.0\n", "xdi"}, FormatCase{"\n#XDI/1.1\n", "xdi"},
                      FormatCase{"# a\n#S 1 scan\n", "spec"}, FormatCase{" #S 1\n", "text"},
                      FormatCase{"#S\n", "text"}, FormatCase{"x\n  %d \nCol 1 e DOUBLE\n", "fio"},
                      FormatCase{"x\n%dd\n", "text"}, FormatCase{"SSRL EXAFS Data Collector 1.3\n", "ssrl_ascii"},
                      FormatCase{" SSRL x\n", "text"}, FormatCase{"NPTS\nDELEND: 1\n", "lytle"},
                      FormatCase{"NPTS\n[EX_BEGIN]\n", "ex3"}, FormatCase{"NPTS\n", "text"},
                      FormatCase{"", "text"}));

struct DialectCase {
    const char* text;
    Dialect dialect;
};

class DialectRoute : public ::testing::TestWithParam<DialectCase> {};

TEST_P(DialectRoute, IsRecognised) { EXPECT_EQ(measurement::text::dialect(GetParam().text), GetParam().dialect); }

INSTANTIATE_TEST_SUITE_P(Cases, DialectRoute,
                         ::testing::Values(DialectCase{"\"Data\"\t\"Hora\"\t\"x\"\n", Dialect::kLnls},
                                           DialectCase{"&SRS\n#Energy,Ch0(SC)\n", Dialect::kRitsumeikan},
                                           DialectCase{"  &SRS\n", Dialect::kSrs},
                                           DialectCase{"\n\t&SRS x\n", Dialect::kSrs},
                                           DialectCase{"# FDMNES program\n", Dialect::kFdmnes}));

TEST(DialectRoute, ReadByItsOwnReader) {
    EXPECT_EQ(parse_error("\"Data\"\t\"Hora\"\n"), "Inconsistent numeric table width");
    EXPECT_EQ(parse_error("#Energy,Ch0(SC)\n"), "Ritsumeikan: missing spacer");
    EXPECT_EQ(parse_error("&SRS\n"), "SRS: missing &END header terminator");
    EXPECT_EQ(parse_error("FDMNES program\n1 2\n"),
              "FDMNES: missing finite positive E_edge in the original header");
    EXPECT_FALSE(measurement::text::dialect("&srs\n"));
}

TEST(ScanSections, OneScanPerHeadingWithThePreamble) {
    auto document = measurement::text::parse("# E I0\n#S 1 first\n1 2\n#S 2 second\n3 4\n5 6\n");
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->format, "spec");
    ASSERT_EQ(document->scans.size(), 2u);
    EXPECT_EQ(document->scans[0].id, "1 first");
    EXPECT_EQ(document->scans[1].id, "2 second");
    EXPECT_EQ(names(document->scans[1]), (std::vector<std::string>{"E", "I0"}));
    EXPECT_EQ(document->scans[1].header, "# E I0\n#S 2 second");
    EXPECT_EQ(document->scans[1].columns[0].values, (std::vector<double>{3, 5}));

    // An empty preamble still gives each section a leading empty line.
    document = measurement::text::parse("#S 1\n1 2\n#S 2\n3 4\n");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->scans[0].header, "\n#S 1");
    EXPECT_EQ(document->scans[1].id, "2");

    // One heading: the whole text is one scan; " #S" is no heading.
    document = measurement::text::parse("#S 7 only\n1 2\n #S 8\n3 4\n");
    ASSERT_TRUE(document);
    ASSERT_EQ(document->scans.size(), 1u);
    EXPECT_EQ(document->scans[0].id, "7 only");
    EXPECT_EQ(document->scans[0].columns[0].values.size(), 2u);

    // Any format is split; the first failing section ends the read, with
    // line numbers of its own text (preamble plus section).
    document = measurement::text::parse("# XDI/1.0\n#S\n#S 1\n1 2\nx\n#S 2\ny\n");
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().message, "xdi, line 5: invalid numeric row");
}

std::string repeated(std::string_view line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

TEST(ScanSections, EachSectionReadsAsPreamblePlusSection) {
    // Each section is read behind the preamble where both stand in the text;
    // every layout must give the document that reading the joined copy
    // (preamble, line feed, section) would.
    struct Layout {
        std::string preamble;  // the lines before the first heading, joined
        std::string text;
    };
    const std::string comments = repeated("# c\n", 4100);  // more than the reader keeps row by row
    const std::string commented_rows = repeated("1 2 # r\n", 4100);
    const Layout layouts[] = {
        {"# E I0", "# E I0\n#S 1 a\n1 2\n3 4\n#S 2 b\n5 6\n#S 3 c\n7 8"},
        {"", "#S 1 a\n1 2\n#S 2 b\n# E I0\n5 6\n\n#S 3 c\n7 8\n"},
        {"", "\n#S 1 a\n1 2\n#S 2 b\n5 6\n"},
        {"# E I0", "# E I0\r\n#S 1 a\r\n1 2\r\n#S 2 b\r\n5 6\r\n"},
        {"", "#S 1 a\n1 2\r\n#S 2 b\r\n5 6\n"},
        // Header keys and blank lines on both sides, comments among the rows,
        // a comment after a row and an end marker with a trailer.
        {"#F f\n#D today\n\n# E I0",
         "#F f\n#D today\n\n# E I0\n#S 1 a\n#L E I0\n1 2\n# gap\n3 4 # late\nEND\n# trailer: x\n#S 2 b\n\n5 6\n"},
        // The rows begin in the preamble, so that every heading is a comment
        // among them; the comments past those kept row by row are found again
        // across both parts.
        {"1 2\n" + comments.substr(0, comments.size() - 1), "1 2\n" + comments + "#S 1 a\n3 4\n# d\n5 6\n#S 2 b\n7 8\n"},
        {commented_rows.substr(0, commented_rows.size() - 1), commented_rows + "#S 1 a\n3 4 # s\n#S 2 b\n5 6\n"},
        {"1 2\nEND", "1 2\nEND\n#S 1 a\n3 4\n#S 2 b\n5 6\n"},  // and end in it, the sections all trailer
        // Rows with trailing text are read by their leading numbers when the
        // text starts with "#" and holds "Data" and "Date", here one in each part.
        {"# Date: today", "# Date: today\n#S 1 Data\n1 2\n3 4 x\n#S 2 b\n5 6\n"},
        // A calibration read from lines of both parts, over fixed-width rows.
        {"9809 scan\nMode 0 2 3 3\nOffset 0",
         "9809 scan\nMode 0 2 3 3\nOffset 0\n#S 1 a\n# Mono D= 3.1355\n"
         "      10.0      10.0       1.0     100.0      50.0\n      11.0      11.0       1.0     100.0      60.0\n"
         "#S 2 b\n# Mono D= 3.1355\n      12.0      12.0       1.0     100.0      70.0\n"},
    };
    for (const Layout& layout : layouts) {
        auto document = measurement::text::parse(layout.text);
        ASSERT_TRUE(document) << document.error().message;
        std::vector<std::size_t> starts;
        for (std::size_t at = layout.text.find("#S "); at != std::string::npos; at = layout.text.find("\n#S ", at)) {
            if (layout.text[at] == '\n') ++at;
            starts.push_back(at);
            at += 1;
        }
        std::vector<measurement::MeasurementScan> scans;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : layout.text.size();
            std::string own = layout.text.substr(starts[k], end - starts[k]);
            std::string joined;
            for (std::size_t i = 0; i < own.size(); ++i) {
                if (own[i] == '\r' && i + 1 < own.size() && own[i + 1] == '\n') continue;
                joined.push_back(own[i]);
            }
            if (!joined.empty() && joined.back() == '\n') joined.pop_back();
            const std::string copy = layout.preamble + "\n" + joined;
            auto expected = measurement::text::table(std::string_view(copy), document->format, k);
            ASSERT_TRUE(expected) << expected.error().message;
            scans.push_back(std::move(*expected));
        }
        const auto expected = measurement::measurement(document->format, std::move(scans));
        EXPECT_EQ(measurement::json::document_json(*document), measurement::json::document_json(expected))
            << layout.text.substr(0, 200);
    }
}

TEST(ScanSections, RepeatedPreambleIsChargedAgainstTheInputBudget) {
    // 129 MiB of preamble: the first section fits the 256 MiB budget, the
    // second reading of it would not.
    const std::string line = "# " + std::string((1 << 20) - 3, 'x') + "\n";
    std::string text;
    text.reserve(129 * line.size() + 64);
    for (int i = 0; i < 129; ++i) text += line;
    text += "#S 1\n1 2\n#S 2\n3 4\n";
    EXPECT_EQ(parse_error(text), "spec: repeated header text exceeds the 256 MiB limit");
}

TEST(ScanSections, ScanCountIsBounded) {
    std::string text;
    for (int i = 0; i < 65537; ++i) text += "#S 1\n1 2\n";
    EXPECT_EQ(parse_error(text), "spec: more than 65536 scans");
    text.resize(text.size() - std::string("#S 1\n1 2\n").size());
    auto document = measurement::text::parse(text);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->scans.size(), 65536u);
}

}  // namespace
