// Walk order, scan assembly and the fixed limits of the container reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hdf5_image.h"
#include "measurement/hdf5/parse.h"

namespace measurement::hdf5 {
namespace {

using testing::Image;

// n consecutive values from start, for example ramp(3, 8000.0) is 8000, 8001, 8002.
std::vector<double> ramp(std::size_t n, double start = 0.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<double>(i);
    return v;
}

// Paths in the order the reader reports its datasets.
std::vector<std::string> dataset_paths(const Measurement& m) {
    std::vector<std::string> paths;
    for (const auto& d : m.datasets) paths.push_back(d.path);
    return paths;
}

std::vector<std::string> column_names(const MeasurementScan& scan) {
    std::vector<std::string> names;
    for (const auto& c : scan.columns) names.push_back(c.name);
    return names;
}

// Expected as the last warning in the tests here that form no scan.
constexpr const char* kNoPairs =
    "Numeric detector arrays are retained; this container has no paired one-dimensional scan channels. It "
    "requires axis calibration or detector reduction.";

// Three root vectors of 500 values share a length, so they form one scan. Its id joins the group
// path with the length.
TEST(Hdf5Layout, SameLengthRootVectorsFormOneScanWithInferredTransmission) {
    Image image;
    image.f64("/energy", ramp(500, 8000.0));
    // A fixed string whose text fills its width of 2 exactly renders as the bare "eV", unlike the
    // wrapped form that text_attribute gives.
    image.fixed_attribute("/energy", "units", "eV", 2);
    image.f64("/i0", std::vector<double>(500, 1000.0));
    image.f64("/it", std::vector<double>(500, 400.0));
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->format, "hdf5");
    EXPECT_EQ(dataset_paths(*result), (std::vector<std::string>{"/energy", "/i0", "/it"}));
    ASSERT_EQ(result->scans.size(), 1u);
    const auto& scan = result->scans[0];
    EXPECT_EQ(scan.id, "/[500]");
    EXPECT_EQ(scan.label, "/");
    EXPECT_EQ(column_names(scan), (std::vector<std::string>{"energy", "i0", "it"}));
    EXPECT_EQ(scan.columns[0].units, std::optional<std::string>("eV"));
    ASSERT_FALSE(scan.signals.empty());
    EXPECT_EQ(scan.signals[0].name, "transmission");
    EXPECT_TRUE(result->warnings.empty());
}

// Lengths 10, 11 and 7 occur once each, and /grp/one and /grp/two hold one value each, so nothing
// pairs. The 100x4096 array is kept whole with its shape.
TEST(Hdf5Layout, UnpairedAndMultiDimensionalDatasetsAreKeptWithoutScans) {
    Image image;
    image.f64("/a", ramp(10));
    image.f64("/b", ramp(11));
    image.f64("/frames", {100, 4096}, std::vector<double>(100 * 4096, 1.0));
    image.f64("/grp/x", ramp(7));
    image.f64("/grp/one", {1.5});  // a single value never pairs
    image.f64("/grp/two", {1}, {2.5});
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->scans.empty());
    EXPECT_EQ(result->warnings, std::vector<std::string>{kNoPairs});
    ASSERT_EQ(result->datasets.size(), 6u);
    // Index 2 follows /a and /b, which come before /frames in byte order.
    EXPECT_EQ(result->datasets[2].path, "/frames");
    EXPECT_EQ(result->datasets[2].shape, (std::vector<std::size_t>{100, 4096}));
    EXPECT_EQ(result->datasets[2].values.size(), 409600u);
    EXPECT_FALSE(result->datasets[2].imaginary.has_value());
}

// Each group lists its own datasets before descending into its subgroups, so /a/v precedes
// /a/deep/v.
TEST(Hdf5Layout, SiblingsAreVisitedInByteOrderEachWithItsDescendants) {
    Image image;
    for (const char* g : {"/b", "/a", "/c"}) {
        image.f64(std::string(g) + "/deep/v", ramp(3));
        image.f64(std::string(g) + "/v", ramp(3));
    }
    image.f64("/B", ramp(3));  // upper case sorts before lower case
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(dataset_paths(*result), (std::vector<std::string>{"/B", "/a/v", "/a/deep/v", "/b/v", "/b/deep/v",
                                                                "/c/v", "/c/deep/v"}));
}

// Datasets named data directly under a group in /entry/instrument become channels named after that
// group. The /entry/data length-group scan comes before the instrument scan.
TEST(Hdf5Layout, InstrumentChannelsFormScansAfterLengthGroupScans) {
    Image image;
    image.f64("/entry/instrument/It/data", ramp(1000, 1.0));
    image.f64("/entry/instrument/I0/data", ramp(1000, 2.0));
    image.text_attribute("/entry/instrument/I0/data", "units", "counts");
    // One level deeper than the channel groups, so it is not taken as a channel even though its
    // length matches.
    image.f64("/entry/instrument/mono/energy/data", ramp(1000, 3.0));  // nested: not a channel
    image.f64("/entry/instrument/short/data", ramp(5));                // alone at its length
    image.f64("/entry/data/x", ramp(4));
    image.f64("/entry/data/y", ramp(4));
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->scans.size(), 2u);
    EXPECT_EQ(result->scans[0].id, "/entry/data[4]");
    const auto& scan = result->scans[1];
    EXPECT_EQ(scan.id, "/entry/instrument[1000]");
    EXPECT_EQ(scan.label, "/entry");
    EXPECT_EQ(column_names(scan), (std::vector<std::string>{"I0", "It"}));
    // Units set through text_attribute arrive as the full VarLenString rendering, not as bare
    // text.
    EXPECT_EQ(scan.columns[0].units, std::optional<std::string>("VarLenString(\"counts\")"));
    EXPECT_TRUE(scan.metadata.empty());
    ASSERT_FALSE(scan.warnings.empty());
    EXPECT_EQ(scan.warnings[0],
              "Channels assembled from canonical instrument datasets; choose calibrated energy and corrected "
              "detector channels explicitly when several variants exist.");
}

// The scan group's attributes are copied into the scan's metadata in the same rendered form as
// dataset attributes.
TEST(Hdf5Layout, LengthGroupScanCopiesGroupAttributesAndNotesMissingCandidates) {
    Image image;
    image.f64("/scan/alpha", ramp(6));
    image.f64("/scan/beta", ramp(6));
    image.text_attribute("/scan", "NX_class", "NXdata");
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->scans.size(), 1u);
    EXPECT_EQ(result->scans[0].metadata, (TextMap{{"NX_class", "VarLenString(\"NXdata\")"}}));
    EXPECT_EQ(result->scans[0].warnings,
              std::vector<std::string>{
                  "Same-length HDF5 channels are available; choose dataset roles and units explicitly."});
}

struct IntegerCase {
    const char* name;
    bool is_signed;
    std::uint64_t magnitude;
    bool negative;
    bool warns;
};

class Hdf5Integers : public ::testing::TestWithParam<IntegerCase> {};

// Each test writes three values 1, v, v, so the note must appear once per dataset, not once per
// value. Value 1 must equal the magnitude converted to a double, with its sign.
TEST_P(Hdf5Integers, WarnOnceWhenBeyondTwoToThe53) {
    const IntegerCase& c = GetParam();
    Image image;
    if (c.is_signed) {
        const auto v = static_cast<std::int64_t>(c.magnitude);
        image.i64("/counter", {1, c.negative ? -v : v, c.negative ? -v : v});
    } else {
        image.u64("/counter", {1, c.magnitude, c.magnitude});
    }
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    const std::string note =
        "HDF5 /counter: integers beyond 2^53 may lose precision in f64 arrays; original file bytes remain the exact "
        "source.";
    std::size_t notes = 0;
    for (const auto& w : result->warnings) notes += w == note ? 1 : 0;
    EXPECT_EQ(notes, c.warns ? 1u : 0u);
    // For 2^53 + 1 this is 2^53 as a double, so the test checks conversion, not exactness.
    EXPECT_EQ(result->datasets[0].values[1], (c.negative ? -1.0 : 1.0) * static_cast<double>(c.magnitude));
}

// 2^53 is 9,007,199,254,740,992. Exactly that value gives no note, and any integer beyond it in
// magnitude gives one.
constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;
INSTANTIATE_TEST_SUITE_P(
    Cases, Hdf5Integers,
    ::testing::Values(IntegerCase{"signed_at_limit", true, kTwo53, false, false},
                      IntegerCase{"signed_plus_two", true, kTwo53 + 2, false, true},
                      IntegerCase{"signed_negative", true, kTwo53 + 2, true, true},
                      // rounds to 2^53 as a float, yet the integer is beyond it
                      IntegerCase{"signed_plus_one", true, kTwo53 + 1, false, true},
                      IntegerCase{"unsigned_max", false, UINT64_MAX, false, true},
                      IntegerCase{"unsigned_at_limit", false, kTwo53, false, false}),
    [](const auto& info) { return info.param.name; });

// The same magnitude stored as a float gives no integer note. The lone /counter has no partner, so
// only the no-pairs warning remains.
TEST(Hdf5Layout, LargeFloatValueGivesNoIntegerNote) {
    Image image;
    image.f64("/counter", {1.0, static_cast<double>(kTwo53 + 2)});
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->warnings, std::vector<std::string>{kNoPairs});
}

// Small, signed and big-endian types are converted to doubles. The three length-3 datasets then
// pair into one scan.
TEST(Hdf5Layout, SmallNumericTypesReadAsFloats) {
    Image image;
    const std::vector<hsize_t> dims{3};
    const std::int8_t i8[] = {-128, 0, 127};
    const std::uint16_t u16[] = {0, 1, 65535};
    const float f32[] = {0.5f, -1.25f, 3.0f};
    const hid_t space = H5Screate_simple(1, dims.data(), nullptr);
    // Shares one 3-element space. The file type sets the stored width and byte order, and the
    // memory type describes the buffer.
    auto put = [&](const char* name, hid_t file_type, hid_t memory_type, const void* data) {
        const hid_t d = H5Dcreate2(image.file(), name, file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(d, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
        H5Dclose(d);
    };
    put("/a", H5T_STD_I8LE, H5T_NATIVE_INT8, i8);
    put("/b", H5T_STD_U16BE, H5T_NATIVE_UINT16, u16);
    put("/c", H5T_IEEE_F32BE, H5T_NATIVE_FLOAT, f32);
    H5Sclose(space);
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->datasets.size(), 3u);
    EXPECT_EQ(result->datasets[0].values, (std::vector<double>{-128, 0, 127}));
    EXPECT_EQ(result->datasets[1].values, (std::vector<double>{0, 1, 65535}));
    EXPECT_EQ(result->datasets[2].values, (std::vector<double>{0.5, -1.25, 3.0}));
    ASSERT_EQ(result->scans.size(), 1u);
    EXPECT_EQ(result->scans[0].columns.size(), 3u);
}

// Text datasets alone leave nothing numeric, which fails the whole parse rather than giving a
// warning.
TEST(Hdf5Layout, StringOnlyFileFails) {
    Image image;
    image.text("/title", "a title");
    image.text("/entry/note", "more text");
    auto result = parse(image.bytes());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HDF5 contains no supported numeric datasets");
}

// 32 nested g groups above the dataset parse. A 33rd level gives the same error that a cycle
// gives.
TEST(Hdf5Layout, DepthLimitAllows32LevelsBelowTheRoot) {
    for (const int levels : {32, 33}) {
        Image image;
        std::string path;
        for (int i = 0; i < levels; ++i) path += "/g";
        image.f64(path + "/v", ramp(3));
        auto result = parse(image.bytes());
        if (levels == 32) {
            EXPECT_TRUE(result) << result.error().message;
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, "HDF5 group traversal limit exceeded (possible link cycle)");
        }
    }
}

// /loop/again is a hard link back to /loop, so the walk never runs out of groups and must end on
// the traversal limit.
TEST(Hdf5Layout, HardLinkCycleEndsWithTheTraversalLimit) {
    Image image;
    image.f64("/loop/v", ramp(3));
    ASSERT_GE(H5Lcreate_hard(image.file(), "/loop", image.file(), "/loop/again", H5P_DEFAULT, H5P_DEFAULT), 0);
    auto result = parse(image.bytes());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HDF5 group traversal limit exceeded (possible link cycle)");
}

// /hub is empty and sits only two levels down, so the walk ends on the count of groups visited,
// not on depth.
TEST(Hdf5Layout, ManyGroupsEndWithTheTraversalLimit) {
    // An empty group reached through 100 links from each of 100 groups:
    // 10,101 groups to process.
    Image image;
    image.f64("/v", ramp(3));
    image.group("/hub");
    for (int i = 0; i < 100; ++i) {
        image.group("/g" + std::to_string(i));
        for (int j = 0; j < 100; ++j) {
            const std::string name = "/g" + std::to_string(i) + "/h" + std::to_string(j);
            ASSERT_GE(H5Lcreate_hard(image.file(), "/hub", image.file(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT),
                      0);
        }
    }
    auto result = parse(image.bytes());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HDF5 group traversal limit exceeded (possible link cycle)");
}

// A dataset whose chunks were never written: its values are the fill value
// and the file stays small however many values it declares.
void unwritten(Image& image, const char* path, hsize_t size, hsize_t chunk, hid_t type = H5T_IEEE_F64LE) {
    // An unlimited maximum extent requires chunking. With no write, no chunk is allocated, so the
    // file holds only the declaration.
    const hsize_t max = H5S_UNLIMITED;
    const hid_t space = H5Screate_simple(1, &size, &max);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 1, &chunk);
    const hid_t d = H5Dcreate2(image.file(), path, type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(d, 0);
    H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(space);
}

// A dataset that would pass the value budget is skipped before it is read;
// the rest of the file is kept, and a file of nothing else still fails.
TEST(Hdf5Layout, DatasetBeyondTheValueBudgetIsSkippedBeforeItIsRead) {
    Image image;
    image.f64("/a", ramp(10));
    unwritten(image, "/b", (hsize_t{1} << 25) - 9, 1 << 16);
    image.f64("/c", ramp(9));
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(dataset_paths(*result), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_EQ(result->warnings,
              (std::vector<std::string>{"HDF5 /b: dataset skipped; its 33554423 values exceed the 33554422 left of "
                                        "the 33554432-value decoded-data budget.",
                                        kNoPairs}));

    // 2^25 doubles are 256 MiB, so 2^25 + 1 values pass the limit. With no other dataset the parse
    // fails with the limit's own message.
    Image alone;
    unwritten(alone, "/b", (hsize_t{1} << 25) + 1, 1 << 16);
    auto failed = parse(alone.bytes());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "HDF5 numeric arrays exceed the 256 MiB decoded-data limit");
}

// The dataset holds only 2 one-byte values, but its declared chunk spans 2^26 values. The refusal
// depends on the chunk, not on the data present.
TEST(Hdf5Layout, OversizedChunkFailsBeforeReading) {
    Image image;
    unwritten(image, "/tiny", 2, hsize_t{1} << 26, H5T_STD_U8LE);
    auto result = parse(image.bytes());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HDF5 /tiny: chunk size exceeds the 256 MiB decoded-data limit");
}

// Tiny chunks over a long extent: the library's per-chunk bookkeeping, not
// the values, bounds such a read. One value per chunk still reads at 65,537
// chunks; past the bookkeeping bound the read is refused first.
TEST(Hdf5Layout, ChunkBookkeepingIsBoundedInBytes) {
    {
        // 65,537 chunks of one written value each must come back exactly.
        Image image;
        const std::vector<double> values = ramp(65'537, 0.5);
        const hsize_t size = values.size();
        const hsize_t chunk = 1;
        const hid_t space = H5Screate_simple(1, &size, nullptr);
        const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(dcpl, 1, &chunk);
        const hid_t d = H5Dcreate2(image.file(), "/single", H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
        ASSERT_GE(d, 0);
        ASSERT_GE(H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
        H5Dclose(d);
        H5Pclose(dcpl);
        H5Sclose(space);
        auto result = parse(image.bytes());
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->datasets.at(0).values, values);
    }
    Image image;
    // 262,145 one-value chunks, never written, so the bookkeeping bound is passed with no chunk
    // data in the file.
    unwritten(image, "/many", 262'145, 1);
    auto result = parse(image.bytes());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HDF5 /many: chunk bookkeeping exceeds the 256 MiB limit");
}

TEST(Hdf5Layout, UnlistableGroupIsSkippedWithANote) {
    Image image(true);
    image.f64("/good/v", ramp(3));
    const hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
    H5Pset_link_phase_change(gcpl, 0, 0);  // dense link storage from the first link
    const hid_t bad = H5Gcreate2(image.file(), "/bad", H5P_DEFAULT, gcpl, H5P_DEFAULT);
    H5Pclose(gcpl);
    H5Gclose(bad);
    image.f64("/bad/v", ramp(3));
    image.f64("/bad/sub/w", ramp(3));
    auto bytes = image.bytes();
    // Break the name index of the dense link storage (the last B-tree header
    // written): the group opens but cannot be listed.
    std::size_t header = bytes.size();
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, "BTHD", 4) == 0 && header == bytes.size()) header = i;
    }
    ASSERT_LT(header, bytes.size());
    // Changing one signature byte makes the library reject that header when the group is listed.
    bytes[header] = 'X';
    auto result = parse(bytes);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(dataset_paths(*result), std::vector<std::string>{"/good/v"});
    // Both datasets under /bad are lost, including /bad/sub/w, with one note for /bad and none for
    // sub.
    ASSERT_EQ(result->warnings.size(), 2u);
    EXPECT_TRUE(result->warnings[0].starts_with("HDF5 /bad: cannot enumerate this group ("));
    EXPECT_TRUE(result->warnings[0].ends_with("); other groups and numeric datasets are retained."));
    EXPECT_EQ(result->warnings[1], kNoPairs);
}

// A correct signature followed by garbage and plain text must both fail. The library's own text
// must follow the six-character "HDF5: " prefix, which the size check below confirms.
TEST(Hdf5Layout, BytesThatAreNotAContainerFailWithTheLibraryText) {
    static constexpr char kSignatureThenGarbage[] = "\x89HDF\r\n\x1a\n garbage";
    for (const std::string& text :
         {std::string(kSignatureThenGarbage, sizeof kSignatureThenGarbage - 1), std::string("plain text")}) {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        auto result = parse(bytes);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message.starts_with("HDF5: ")) << result.error().message;
        EXPECT_GT(result.error().message.size(), 6u);
    }
}

}  // namespace
}  // namespace measurement::hdf5

namespace measurement::hdf5 {
namespace {

TEST(Hdf5Layout, DamagedLinkMessageInACompactGroupIsSkippedWithANote) {
    // Links kept as messages in a group's (unchecksummed) object header; the
    // second message gets a zero name length, which cannot be decoded.
    testing::Image image;
    image.f64("/good/v", {1.0, 2.0, 3.0});
    const hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
    H5Pset_link_creation_order(gcpl, H5P_CRT_ORDER_TRACKED);
    const hid_t group = H5Gcreate2(image.file(), "/c", H5P_DEFAULT, gcpl, H5P_DEFAULT);
    H5Pclose(gcpl);
    H5Gclose(group);
    image.f64("/c/first_link_kept", {1.0, 2.0});
    image.f64("/c/second_link_damaged", {1.0, 2.0});
    auto bytes = image.bytes();
    const std::string name = "second_link_damaged";
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    // The byte before the name holds its length. Checking that it equals the 19 bytes of the name
    // confirms the right spot was found before it is zeroed.
    ASSERT_EQ(*(at - 1), name.size());
    *(at - 1) = 0;
    auto result = parse(bytes);
    ASSERT_TRUE(result) << result.error().message;
    // Neither link of /c survives, not even the intact first one. Only /good/v is reported, and
    // the note names /c.
    EXPECT_EQ(dataset_paths(*result), std::vector<std::string>{"/good/v"});
    ASSERT_FALSE(result->warnings.empty());
    EXPECT_TRUE(result->warnings[0].starts_with("HDF5 /c: cannot enumerate this group (")) << result->warnings[0];
}

}  // namespace
}  // namespace measurement::hdf5
