// Which reader and format name a text gets, and multi-scan sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(ScanSections, EachSectionReadsAsPreamblePlusSection) {
    // Sections that stand in the text next to their preamble are read in
    // place; every layout must read as the joined copy would.
    struct Layout {
        std::string preamble;  // the lines before the first heading, joined
        std::string text;
    };
    const Layout layouts[] = {
        {"# E I0", "# E I0\n#S 1 a\n1 2\n3 4\n#S 2 b\n5 6\n#S 3 c\n7 8"},
        {"", "#S 1 a\n1 2\n#S 2 b\n# E I0\n5 6\n\n#S 3 c\n7 8\n"},
        {"", "\n#S 1 a\n1 2\n#S 2 b\n5 6\n"},
        {"# E I0", "# E I0\r\n#S 1 a\r\n1 2\r\n#S 2 b\r\n5 6\r\n"},
        {"", "#S 1 a\n1 2\r\n#S 2 b\r\n5 6\n"},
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
        ASSERT_EQ(document->scans.size(), starts.size());
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : layout.text.size();
            std::string own = layout.text.substr(starts[k], end - starts[k]);
            std::string joined;
            for (std::size_t i = 0; i < own.size(); ++i) {
                if (own[i] == '\r' && i + 1 < own.size() && own[i + 1] == '\n') continue;
                joined.push_back(own[i]);
            }
            if (!joined.empty() && joined.back() == '\n') joined.pop_back();
            const auto expected = measurement::text::table(layout.preamble + "\n" + joined, "spec", k);
            ASSERT_TRUE(expected);
            EXPECT_EQ(document->scans[k].header, expected->header) << layout.text;
            EXPECT_EQ(document->scans[k].id, expected->id);
            ASSERT_EQ(document->scans[k].columns.size(), expected->columns.size());
            EXPECT_EQ(document->scans[k].columns[0].values, expected->columns[0].values);
        }
    }
}

TEST(ScanSections, RepeatedPreambleIsChargedBeforeItIsCopied) {
    // 129 MiB of preamble: the first section fits the 256 MiB budget, the
    // second copy would not.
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
