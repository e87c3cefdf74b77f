// Beamline and training-set containers read end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "measurement/hdf5/parse.h"

namespace measurement::hdf5 {
namespace {

// Reads the whole file into a byte vector; it does no existence check of its own, so callers that
// can skip check first.
std::vector<std::uint8_t> load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Joins the shared-data directory named by VELMORA_SHARED_DATA_DIR with its hdf5 subfolder; each
// test using it skips when the file is not there.
std::filesystem::path shared(const char* name) {
    return std::filesystem::path(VELMORA_SHARED_DATA_DIR) / "hdf5" / name;
}

// Expected outcome for one file: dataset and scan counts, how many scans carry at least one
// signal, and whether the top-level warnings are exactly the no-pairs message or nothing at all.
struct FileCase {
    const char* name;
    std::size_t datasets;
    std::size_t scans;
    std::size_t scans_with_candidates;
    bool no_pairs_warning;
};

class Hdf5SharedFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(Hdf5SharedFiles, ReadAsExpected) {
    const FileCase& c = GetParam();
    const auto path = shared(c.name);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared test data absent";
    auto result = parse(load(path));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->datasets.size(), c.datasets);
    EXPECT_EQ(result->scans.size(), c.scans);
    std::size_t with_candidates = 0;
    // A scan counts once if its signals list is non-empty, however many signals it has.
    for (const auto& scan : result->scans) with_candidates += scan.signals.empty() ? 0 : 1;
    EXPECT_EQ(with_candidates, c.scans_with_candidates);
    const std::string no_pairs =
        "Numeric detector arrays are retained; this container has no paired one-dimensional scan channels. It "
        "requires axis calibration or detector reduction.";
    // The whole warnings vector must match, so any extra or reordered warning fails the case, not
    // only a missing one.
    EXPECT_EQ(result->warnings, c.no_pairs_warning ? std::vector<std::string>{no_pairs} : std::vector<std::string>{});
}

// Each file pins all four expectations; for example gda_i20_FeKedge_1_186.nxs yields 39 datasets
// but no scans, which is the one case expecting the no-pairs warning.
INSTANTIATE_TEST_SUITE_P(
    Gda, Hdf5SharedFiles,
    ::testing::Values(FileCase{"gda_i20_4723.nxs", 23, 2, 0, false}, FileCase{"gda_i20_FeKedge_1_104.nxs", 16, 3, 1, false},
                      FileCase{"gda_i20_FeKedge_1_186.nxs", 39, 0, 0, true},
                      FileCase{"gda_i20_1_TurboXas_MultipleSpectra.nxs", 41, 11, 0, false}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_': "gda_i20_4723.nxs" turns into "gda_i20_4723_nxs".
        std::string name = info.param.name;
        for (char& ch : name) {
            // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Pins the first scan's id and the order of its two signals, transmission before reference.
TEST(Hdf5RealFiles, FeKedgeCounterTimerScanHasTransmissionAndReference) {
    const auto path = shared("gda_i20_FeKedge_1_104.nxs");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared test data absent";
    auto result = parse(load(path));
    ASSERT_TRUE(result) << result.error().message;
    const auto& scan = result->scans.at(0);
    EXPECT_EQ(scan.id, "/entry1/counterTimer01[358]");
    ASSERT_EQ(scan.signals.size(), 2u);
    EXPECT_EQ(scan.signals[0].name, "transmission");
    EXPECT_EQ(scan.signals[1].name, "reference");
}

// The energy units are pinned as the exact text the parser produces for a sized string attribute,
// not the bare unit; the scan gets its own warning instead of a signal.
TEST(Hdf5RealFiles, TurboXasEnergyUnitsAreSizedAndGiveNoCandidate) {
    const auto path = shared("gda_i20_1_TurboXas_MultipleSpectra.nxs");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared test data absent";
    auto result = parse(load(path));
    ASSERT_TRUE(result) << result.error().message;
    const auto& scan = result->scans.at(1);
    EXPECT_EQ(scan.id, "/entry1/bufferedScaler[1000]");
    EXPECT_EQ(scan.columns.at(0).name, "energy");
    EXPECT_EQ(scan.columns.at(0).units, std::optional<std::string>("AsciiStringSized { value: \"eV\", width: 3 }"));
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_EQ(scan.warnings, std::vector<std::string>{"Same-length HDF5 channels are available; choose dataset "
                                                      "roles and units explicitly."});
}

// Only the prefix is checked, so the rest of the text may vary.
TEST(Hdf5RealFiles, CorruptedSuperblockFailsWithTheLibraryText) {
    const auto path = shared("gda_corrupted_superblock.nxs");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared test data absent";
    auto result = parse(load(path));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("HDF5: ")) << result.error().message;
}

// Unlike the shared files this one is not skipped when absent; 216 datasets pair into 108 scans of
// energy and mu, and every score must be exactly "1" or "2" as the parser renders it, with both
// present.
TEST(Hdf5RealFiles, TrainingSetGivesOneMuScanPerGroup) {
    auto result = parse(load(std::filesystem::path(VELMORA_TEST_DATA_DIR) / "bmm_2022-06-09_training_set.hdf5"));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->datasets.size(), 216u);
    ASSERT_EQ(result->scans.size(), 108u);
    std::size_t score_one = 0;
    std::size_t score_two = 0;
    for (const auto& scan : result->scans) {
        EXPECT_TRUE(scan.id.ends_with("[401]")) << scan.id;
        ASSERT_EQ(scan.columns.size(), 2u);
        EXPECT_EQ(scan.columns[0].name, "energy");
        EXPECT_EQ(scan.columns[1].name, "mu");
        ASSERT_EQ(scan.signals.size(), 1u);
        EXPECT_EQ(scan.signals[0].name, "mu");
        const std::string& score = scan.metadata.at("score");
        score_one += score == "VarLenString(\"1\")" ? 1 : 0;
        score_two += score == "VarLenString(\"2\")" ? 1 : 0;
    }
    EXPECT_EQ(score_one + score_two, 108u);
    EXPECT_GT(score_one, 0u);
    EXPECT_GT(score_two, 0u);
}

}  // namespace
}  // namespace measurement::hdf5
