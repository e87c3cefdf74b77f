// Values arrive the same, bit for bit, whichever way the container stores
// them: in one block, compact, or in chunks (edge chunks, chunks larger than
// the dataset, chunks never written, compressed, shuffled, checksummed), in
// either byte order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "hdf5_image.h"
#include "measurement/hdf5/parse.h"

namespace measurement::hdf5 {
namespace {

using testing::Image;

// A 5 by 7 grid, 35 values per dataset; chunks of 2 by 3 do not divide it, so the last row and
// column of chunks are partial.
constexpr hsize_t kRows = 5;
constexpr hsize_t kColumns = 7;
constexpr std::size_t kCount = kRows * kColumns;
// Only these rows are written where a case leaves chunks unwritten.
constexpr hsize_t kWrittenRows = 2;

// The trailing booleans default to false and are given in order (partial, unwritten, growable), so
// a case lists them only up to the last one it sets.
struct StorageCase {
    const char* name;
    H5D_layout_t layout;
    std::vector<hsize_t> chunk;
    std::vector<H5Z_filter_t> filters;  // in the order they encode
    bool partial_chunks_unfiltered = false;
    bool some_chunks_unwritten = false;
    bool growable = false;  // unlimited extent, which another chunk index serves
};

// size is the byte width of one value in memory, used to lay out the write buffer.
struct TypeCase {
    const char* path;
    hid_t file_type;
    hid_t memory_type;
    std::size_t size;
};

// Values of each type: negatives where signed, extremes, and for floats a
// negative zero and, stored little-endian, a NaN with a payload (the
// library's conversion from the other byte order does not keep payloads);
// 8-byte integers pass 2^53.
std::vector<std::uint8_t> stored_values(const TypeCase& type, std::vector<double>& expected) {
    // Each value sits at i * sizeof value, which assumes the case's size equals the width of the
    // type put() writes.
    std::vector<std::uint8_t> bytes(kCount * type.size);
    expected.resize(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        // n runs from -17 to 17, giving negatives to every signed type.
        const auto n = static_cast<std::int64_t>(i) - 17;
        auto put = [&](auto value) {
            std::memcpy(bytes.data() + i * sizeof value, &value, sizeof value);
            expected[i] = static_cast<double>(value);
        };
        // Big-endian cases share memory types with little-endian ones, so they receive the same
        // values apart from the NaN.
        if (H5Tequal(type.memory_type, H5T_NATIVE_DOUBLE) > 0) {
            put(i == 3 ? -0.0 : 0.25 * static_cast<double>(n));
        } else if (H5Tequal(type.memory_type, H5T_NATIVE_FLOAT) > 0) {
            std::uint32_t nan_bits = 0x7fc01234u;
            float nan;
            std::memcpy(&nan, &nan_bits, sizeof nan);
            // For f32be index 4 therefore gets 1.5 * (4 - 17) = -19.5 instead of the NaN.
            const bool payload_kept = H5Tget_order(type.file_type) == H5T_ORDER_LE;
            put(i == 4 && payload_kept ? nan : i == 5 ? -0.0f : 1.5f * static_cast<float>(n));
        } else if (H5Tequal(type.memory_type, H5T_NATIVE_INT8) > 0) {
            put(static_cast<std::int8_t>(i == 0 ? -128 : n));
        } else if (H5Tequal(type.memory_type, H5T_NATIVE_UINT16) > 0) {
            put(static_cast<std::uint16_t>(i == 0 ? 65535 : i));
        } else if (H5Tequal(type.memory_type, H5T_NATIVE_INT32) > 0) {
            // Multiplying by 1000 spreads values over -17000 to 17000; index 0 takes the smallest
            // 32-bit integer.
            put(static_cast<std::int32_t>(i == 0 ? std::numeric_limits<std::int32_t>::min() : n * 1000));
        } else if (H5Tequal(type.memory_type, H5T_NATIVE_INT64) > 0) {
            // -(2^53 + 1) has no exact double, so the expected value is the rounded conversion;
            // this and the u64 maximum are the two values the warning count expects.
            put(i == 0 ? -((std::int64_t{1} << 53) + 1) : n);
        } else {
            // Only the u64 type reaches this branch.
            put(i == 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(i));
        }
    }
    return bytes;
}

// Dataset paths double as lookup keys when results are matched back to expected values.
const TypeCase kTypes[] = {
    {"/f64", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 8}, {"/f32", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, 4},
    {"/i8", H5T_STD_I8LE, H5T_NATIVE_INT8, 1},      {"/u16", H5T_STD_U16LE, H5T_NATIVE_UINT16, 2},
    {"/i32", H5T_STD_I32LE, H5T_NATIVE_INT32, 4},   {"/i64", H5T_STD_I64LE, H5T_NATIVE_INT64, 8},
    {"/u64", H5T_STD_U64LE, H5T_NATIVE_UINT64, 8},  {"/f64be", H5T_IEEE_F64BE, H5T_NATIVE_DOUBLE, 8},
    {"/i32be", H5T_STD_I32BE, H5T_NATIVE_INT32, 4}, {"/f32be", H5T_IEEE_F32BE, H5T_NATIVE_FLOAT, 4},
};

class Hdf5StoredValues : public ::testing::TestWithParam<StorageCase> {};

TEST_P(Hdf5StoredValues, ArriveAsWrittenBitForBit) {
    const StorageCase& storage = GetParam();
    // Any missing filter skips the whole case, before any file is built.
    for (const H5Z_filter_t filter : storage.filters) {
        if (H5Zfilter_avail(filter) <= 0) GTEST_SKIP() << "filter " << filter << " not available here";
    }
    Image image;
    const hsize_t dims[] = {kRows, kColumns};
    const hsize_t unlimited[] = {H5S_UNLIMITED, H5S_UNLIMITED};
    // One dataspace serves all ten datasets; growable cases give it unlimited maximum extents.
    const hid_t space = H5Screate_simple(2, dims, storage.growable ? unlimited : nullptr);
    std::vector<std::vector<double>> expected;
    for (const TypeCase& type : kTypes) {
        const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
        ASSERT_GE(H5Pset_layout(dcpl, storage.layout), 0);
        if (storage.layout == H5D_CHUNKED) {
            ASSERT_GE(H5Pset_chunk(dcpl, 2, storage.chunk.data()), 0);
            for (const H5Z_filter_t filter : storage.filters) {
                // Filters are added in list order, which is the order they encode in.
                if (filter == H5Z_FILTER_DEFLATE) H5Pset_deflate(dcpl, 6);
                if (filter == H5Z_FILTER_SHUFFLE) H5Pset_shuffle(dcpl);
                if (filter == H5Z_FILTER_FLETCHER32) H5Pset_fletcher32(dcpl);
            }
            if (storage.partial_chunks_unfiltered) {
                // Partial edge chunks are then stored without the filters while full chunks keep
                // them.
                ASSERT_GE(H5Pset_chunk_opts(dcpl, H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS), 0);
            }
        }
        const hid_t d = H5Dcreate2(image.file(), type.path, type.file_type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
        ASSERT_GE(d, 0);
        expected.emplace_back();
        const std::vector<std::uint8_t> bytes = stored_values(type, expected.back());
        if (storage.some_chunks_unwritten) {
            // The unwritten rows read as the fill value, zero.
            const hsize_t start[] = {0, 0};
            const hsize_t count[] = {kWrittenRows, kColumns};
            const hid_t part = H5Screate_simple(2, count, nullptr);
            const hid_t file_part = H5Scopy(space);
            // Selects rows 0 and 1 of the file; the 2 by 7 memory space takes the first 14 values
            // of the row-major buffer.
            H5Sselect_hyperslab(file_part, H5S_SELECT_SET, start, nullptr, count, nullptr);
            ASSERT_GE(H5Dwrite(d, type.memory_type, part, file_part, H5P_DEFAULT, bytes.data()), 0);
            H5Sclose(file_part);
            H5Sclose(part);
            // Values from index 14 on are expected to read back as zero.
            std::fill(expected.back().begin() + kWrittenRows * kColumns, expected.back().end(), 0.0);
        } else {
            ASSERT_GE(H5Dwrite(d, type.memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()), 0);
        }
        H5Dclose(d);
        H5Pclose(dcpl);
    }
    H5Sclose(space);

    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    // Exactly ten datasets, so the parser must neither drop nor split any.
    ASSERT_EQ(result->datasets.size(), std::size(kTypes));
    for (const TypeCase& type : kTypes) {
        const MeasurementDataset* found = nullptr;
        for (const auto& dataset : result->datasets) {
            if (dataset.path == type.path) found = &dataset;
        }
        ASSERT_NE(found, nullptr) << type.path;
        // The loop walks kTypes by reference, so the pointer difference recovers the index into
        // expected.
        const std::vector<double>& want = expected[static_cast<std::size_t>(&type - kTypes)];
        EXPECT_EQ(found->shape, (std::vector<std::size_t>{kRows, kColumns})) << type.path;
        ASSERT_EQ(found->values.size(), want.size()) << type.path;
        // memcmp compares bits, so -0.0 must stay negative and the NaN must keep its payload; a
        // numeric comparison would accept 0.0 and reject any NaN.
        EXPECT_EQ(std::memcmp(found->values.data(), want.data(), want.size() * sizeof(double)), 0) << type.path;
    }
    // The 8-byte integers past 2^53 are noted once each, whatever the storage.
    std::size_t notes = 0;
    for (const std::string& warning : result->warnings) {
        notes += warning.find("integers beyond 2^53") != std::string::npos ? 1 : 0;
    }
    // Two notes: one for the i64 dataset and one for u64, whatever layout or filters were used.
    EXPECT_EQ(notes, 2u);
}

// one_chunk_beyond_the_extent uses an 8 by 8 chunk larger than the whole 5 by 7 grid and an
// unlimited extent; unwritten_chunks combines deflate with rows left unwritten.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Hdf5StoredValues,
    ::testing::Values(StorageCase{"contiguous", H5D_CONTIGUOUS, {}, {}},
                      StorageCase{"compact", H5D_COMPACT, {}, {}},
                      StorageCase{"edge_chunks", H5D_CHUNKED, {2, 3}, {}},
                      StorageCase{"one_chunk_beyond_the_extent", H5D_CHUNKED, {8, 8}, {}, false, false, true},
                      StorageCase{
                          "growable_edge_chunks", H5D_CHUNKED, {2, 3}, {H5Z_FILTER_DEFLATE}, false, false, true},
                      StorageCase{"deflate", H5D_CHUNKED, {2, 3}, {H5Z_FILTER_DEFLATE}},
                      StorageCase{"shuffle", H5D_CHUNKED, {2, 3}, {H5Z_FILTER_SHUFFLE}},
                      StorageCase{"shuffle_deflate", H5D_CHUNKED, {2, 3}, {H5Z_FILTER_SHUFFLE, H5Z_FILTER_DEFLATE}},
                      StorageCase{"shuffle_deflate_checksum",
                                  H5D_CHUNKED,
                                  {2, 3},
                                  {H5Z_FILTER_SHUFFLE, H5Z_FILTER_DEFLATE, H5Z_FILTER_FLETCHER32}},
                      StorageCase{"edge_chunks_unfiltered", H5D_CHUNKED, {2, 3}, {H5Z_FILTER_SHUFFLE}, true},
                      StorageCase{"unwritten_chunks", H5D_CHUNKED, {2, 3}, {H5Z_FILTER_DEFLATE}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace measurement::hdf5
