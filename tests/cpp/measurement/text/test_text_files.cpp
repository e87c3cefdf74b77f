// Real plain-text files: the XDI copies in tests/data always, and the whole
// shared collection when it is present.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "measurement/model/arrays.h"
#include "measurement/text/format.h"
#include "text_fixture.h"

namespace fs = std::filesystem;
using namespace text_fixture;

namespace {

// The text as the measurement entry hands it over: line ends normalised.
std::string read_text(const fs::path& path) {
    // Reads the raw bytes and turns each CR and each CRLF pair into one LF, so "a\r\nb\rc" becomes
    // "a\nb\nc". A lone LF is kept as it is.
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string bytes = buffer.str();
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            text.push_back(bytes[i]);
            continue;
        }
        text.push_back('\n');
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return text;
}

// "<read>" or the read error's message.
std::string outcome(const fs::path& path) { return parse_error(read_text(path)); }

TEST(TextFiles, MalformedXdiCopies) {
    // Each broken copy must fail with its exact line number and column counts, which pins where
    // the reader counts lines.
    const fs::path dir = fs::path(VELMORA_TEST_DATA_DIR) / "xdi_malformed";
    EXPECT_EQ(outcome(dir / "bad_00.xdi"), "<read>");
    EXPECT_EQ(outcome(dir / "bad_13.xdi"), "xdi, line 31: 3 columns; expected 4");
    EXPECT_EQ(outcome(dir / "bad_14.xdi"), "xdi, line 36: 6 columns; expected 4");
    EXPECT_EQ(outcome(dir / "bad_16.xdi"), "xdi, line 30: invalid numeric row");
    EXPECT_EQ(outcome(dir / "bad_17.xdi"), "xdi, line 29: invalid first numeric row");

    // bad_00 is the one copy that reads, so it doubles as a reference for names, candidates and
    // header metadata.
    const auto reference = measurement::text::parse(read_text(dir / "bad_00.xdi"));
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->format, "xdi");
    const auto& scan = reference->scans[0];
    EXPECT_EQ(names(scan), (std::vector<std::string>{"energy", "i0", "itrans", "mutrans"}));
    EXPECT_EQ(candidate_names(scan), (std::vector<std::string>{"mutrans"}));
    EXPECT_EQ(scan.metadata.at("element.symbol"), "Cu");

    // bad_01 still reads, but it falls back to the generic "text" format instead of xdi.
    const auto unversioned = measurement::text::parse(read_text(dir / "bad_01.xdi"));
    ASSERT_TRUE(unversioned);
    EXPECT_EQ(unversioned->format, "text");
}

// Every test on the shared collection skips instead of failing when its directory is absent; root
// comes from a macro set at build time.
class SharedTextFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(root)) GTEST_SKIP() << "shared test data not present";
    }
    const fs::path root = VELMORA_SHARED_DATA_DIR;
};

// The folders whose files reach the plain-text reader. The one gzip file
// needs the entry's decompression and is read by the Python tests.
std::vector<fs::path> plain_text_files(const fs::path& root) {
    // Walks each listed folder recursively and keeps regular files that are not .gz. The paths are
    // then sorted, so failures come out in the same order whatever the iterator yields.
    std::vector<fs::path> files;
    for (const char* folder : {"9809", "aps_12bm", "b18", "cls_acquisition", "fdmnes", "lnls", "lytle", "spec", "srs",
                               "ssrl_ascii", "ssrl_micro", "text", "xdi"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (entry.is_regular_file() && entry.path().extension() != ".gz") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Groups each file by its format name, putting every text that dialect recognises under
// "<dialect>". The expected counts add up to 136, the same total ReadOrFailAsExpected checks.
TEST_F(SharedTextFiles, FormatNames) {
    std::map<std::string, int> counts;
    for (const fs::path& path : plain_text_files(root)) {
        const std::string text = read_text(path);
        ++counts[measurement::text::dialect(text) ? "<dialect>" : measurement::text::format_name(text)];
    }
    const std::map<std::string, int> expected = {
        {"<dialect>", 7}, {"9809", 2},        {"aps_12bm", 1},   {"b18", 2},  {"cls_acquisition", 2},
        {"lytle", 1},     {"spec", 3},        {"ssrl_ascii", 2}, {"ssrl_micro", 2},
        {"text", 39},     {"xdi", 75}};
    EXPECT_EQ(counts, expected);
}

TEST_F(SharedTextFiles, ReadOrFailAsExpected) {
    // Keys are paths relative to root with forward slashes (generic_string), so they match on any
    // platform.
    const std::map<std::string, std::string> failures = {
        {"text/notdata.0", "text: no numeric data table"},
        {"xdi/malformed/bad_13.xdi", "xdi, line 31: 3 columns; expected 4"},
        {"xdi/malformed/bad_14.xdi", "xdi, line 36: 6 columns; expected 4"},
        {"xdi/malformed/bad_16.xdi", "xdi, line 30: invalid numeric row"},
        {"xdi/malformed/bad_17.xdi", "xdi, line 29: invalid first numeric row"}};
    int read = 0;
    for (const fs::path& path : plain_text_files(root)) {
        const std::string name = fs::relative(path, root).generic_string();
        const auto failure = failures.find(name);
        EXPECT_EQ(outcome(path), failure == failures.end() ? "<read>" : failure->second) << name;
        read += failure == failures.end();
    }
    // 136 is the whole file count, so adding or removing a file also fails here. With five
    // expected failures, 131 files must read.
    EXPECT_EQ(read, 136 - static_cast<int>(failures.size()));
}

TEST_F(SharedTextFiles, ColumnsAndCandidates) {
    // Spot checks on real files: candidate detection on a multi-detector table, the energy
    // column's length and first value, a spec file split into two scans, and a broken table that
    // still yields one candidate.
    auto document = measurement::text::parse(read_text(root / "text/APS10BM_2019.dat"));
    ASSERT_TRUE(document);
    EXPECT_EQ(candidate_names(document->scans[0]),
              (std::vector<std::string>{"transmission", "fluorescence", "reference"}));

    document = measurement::text::parse(read_text(root / "text/NSLS8ID_ISS_2019.dat"));
    ASSERT_TRUE(document);
    const auto& energy = document->scans[0].columns[0].values;
    ASSERT_EQ(energy.size(), 647u);
    EXPECT_DOUBLE_EQ(energy[0], 11686.05926);

    document = measurement::text::parse(read_text(root / "spec/snbl_ESRF_2013.dat"));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->scans.size(), 2u);
    // rfind at position 0 tests a prefix, so the second scan's id must begin with "2 ".
    EXPECT_EQ(document->scans[1].id.rfind("2 ", 0), 0u);

    document = measurement::text::parse(read_text(root / "text/zbroken.dat"));
    ASSERT_TRUE(document);
    EXPECT_EQ(candidate_names(document->scans[0]), (std::vector<std::string>{"transmission"}));
}

TEST_F(SharedTextFiles, ArraysOfTheScans) {
    auto document = measurement::text::parse(read_text(root / "text/zbroken.dat"));
    ASSERT_TRUE(document);
    // With a null mapping, arrays relies on the detected candidates. zbroken fails at its seventh
    // row, and the APS file fails with three detected choices instead of picking one.
    auto arrays = measurement::arrays(document->scans[0], nullptr);
    ASSERT_FALSE(arrays);
    EXPECT_EQ(arrays.error().message,
              "Scan 'scan_1', row 7: transmission requires nonzero intensities with the same sign");

    document = measurement::text::parse(read_text(root / "text/APS10BM_2019.dat"));
    ASSERT_TRUE(document);
    arrays = measurement::arrays(document->scans[0], nullptr);
    ASSERT_FALSE(arrays);
    EXPECT_NE(arrays.error().message.find("(3 detected choices)"), std::string::npos) << arrays.error().message;

    document = measurement::text::parse(read_text(root / "text/NSLS8ID_ISS_2019.dat"));
    ASSERT_TRUE(document);
    const auto& columns = document->scans[0].columns;
    ASSERT_EQ(columns[1].name, "i0");
    ASSERT_EQ(columns[3].name, "it");
    // Column 0 is energy in eV and transmission comes from columns 1 and 3, checked above to be i0
    // and it. This explicit mapping makes the ISS file convert.
    const measurement::SpectrumMapping mapping{0, measurement::EnergyEv{}, measurement::SignalTransmission{1, 3}};
    arrays = measurement::arrays(document->scans[0], &mapping);
    ASSERT_TRUE(arrays) << arrays.error().message;
    ASSERT_EQ(arrays->energy.size(), 647u);
    EXPECT_DOUBLE_EQ(arrays->energy[0], 11686.05926);
}

}  // namespace
