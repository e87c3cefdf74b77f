// The caller charges the dataset records of a reply against the walk's value
// budget, once per record as the walk does, so that a reply naming one block
// from many records (which no honest walk sends) is refused before the
// document copies the block for each of them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "hdf5_image.h"
#include "measurement/hdf5/parse.h"
#include "measurement/hdf5/reply.h"
#include "measurement/hdf5/walk/walk.h"
#include "measurement/json/write.h"

namespace measurement::hdf5 {
namespace {

using testing::Image;

constexpr const char* kMalformed = "HDF5: the container could not be read safely: the reader's reply is malformed";
constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;  // values; kValueBudget / kBlock blocks fill the budget
constexpr std::size_t kBlocksInBudget = kValueBudget / kBlock;

// One values block of the shape's size, and `records` dataset records that name it.
struct Naming {
    std::vector<std::uint64_t> shape;
    std::size_t records = 0;
};

std::uint64_t size_of(const std::vector<std::uint64_t>& shape) {
    std::uint64_t size = 1;
    for (const std::uint64_t dim : shape) size *= dim;
    return size;
}

// A reply of one group that holds every record of the namings, block by block.
std::vector<std::uint8_t> reply_of(const std::vector<Naming>& namings) {
    CollectedReply out;
    ReplyWriter writer(out);
    writer.group("/scan", {{"title", "shared"}});
    std::uint64_t block = 0;
    std::size_t record = 0;
    for (const Naming& naming : namings) {
        writer.values(std::vector<double>(size_of(naming.shape), 0.5));
        for (std::size_t i = 0; i < naming.records; ++i, ++record) {
            std::string name = "c";
            name += std::to_string(record);
            writer.dataset("/scan/" + name, name, naming.shape, block, {{"units", "eV"}});
        }
        ++block;
    }
    writer.end();
    return std::move(out.reply);
}

struct BudgetCase {
    const char* name;
    std::vector<Naming> namings;
    bool accepted;
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class Hdf5ReplyBudget : public ::testing::TestWithParam<BudgetCase> {};

// Every record counts its shape's values, whichever block it names: a
// scalar one value, an empty extent none. The budget itself is accepted.
TEST_P(Hdf5ReplyBudget, RecordsAreChargedAsTheWalkChargesThem) {
    const BudgetCase& c = GetParam();
    std::size_t records = 0;
    for (const Naming& naming : c.namings) records += naming.records;
    auto walk = decode_reply(reply_of(c.namings));
    if (c.accepted) {
        ASSERT_TRUE(walk) << walk.error().message;
        EXPECT_EQ(walk->datasets.size(), records);
        EXPECT_EQ(walk->values.size(), c.namings.size());
    } else {
        ASSERT_FALSE(walk);
        EXPECT_EQ(walk.error().message, kMalformed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hdf5ReplyBudget,
    ::testing::Values(
        BudgetCase{"OneBlockNamedUpToTheBudget", {{{kBlock}, kBlocksInBudget}}, true},
        BudgetCase{"OneBlockNamedOnceMore", {{{kBlock}, kBlocksInBudget + 1}}, false},
        BudgetCase{"ScalarsFillTheBudget",
                   {{{kBlock}, kBlocksInBudget - 1}, {{1024, 1023}, 1}, {{}, 1024}},
                   true},
        BudgetCase{"OneScalarBeyond", {{{kBlock}, kBlocksInBudget}, {{}, 1}}, false},
        BudgetCase{"EmptyExtentsCostNothing",
                   {{{kBlock}, kBlocksInBudget}, {{0}, 1000}, {{3, 0, 5}, 1000}},
                   true},
        BudgetCase{"BlocksAddUp", {{{kBlock}, kBlocksInBudget / 2}, {{kBlock}, kBlocksInBudget / 2}, {{2}, 1}}, false}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

// An honest walk of a file whose one dataset has more links than the budget
// holds keeps links up to the budget exactly, and its reply is accepted.
TEST(Hdf5ReplyCost, AnHonestWalkAtTheBudgetIsAccepted) {
    Image image;
    const hsize_t size = kBlock;
    const hsize_t chunk = hsize_t{1} << 16;
    const hid_t space = H5Screate_simple(1, &size, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 1, &chunk);  // unwritten: the file stays small, the walk decodes the fill values
    image.group("/s");
    const hid_t d = H5Dcreate2(image.file(), "/s/c00", H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(d, 0);
    H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(space);
    for (std::size_t i = 1; i <= kBlocksInBudget; ++i) {
        const std::string link = "/s/c" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        ASSERT_GE(H5Lcreate_hard(image.file(), "/s/c00", image.file(), link.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
    }
    const auto bytes = image.bytes();
    CollectedReply out;
    ASSERT_TRUE(walk_container(bytes, out));
    auto walk = decode_reply(out.reply);
    ASSERT_TRUE(walk) << walk.error().message;
    EXPECT_EQ(walk->values.size(), 1u);
    EXPECT_EQ(walk->datasets.size(), kBlocksInBudget);
    EXPECT_EQ(walk->notes, (std::vector<std::string>{"HDF5 /s/c32: dataset skipped; its 1048576 values exceed the 0 "
                                                     "left of the 33554432-value decoded-data budget."}));
}

constexpr int kRefused = 0;
constexpr int kAccepted = 1;
constexpr int kOtherError = 2;

struct ChildPeak {
    int status = 0;
    std::uint64_t grown = 0;        // bytes of resident memory at the peak beyond the start
    std::uint64_t reply_bytes = 0;
};

// Builds the reply of `namings` in a child and goes the caller's way with it:
// decoding, then the document and its text. The child sends what it held at
// the start and the reply's size before it decodes; its peak comes with its
// exit.
ChildPeak decode_in_child(const std::vector<Naming>& namings) {
    int channel[2];
    if (pipe(channel) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        alarm(20);
        rusage start{};
        getrusage(RUSAGE_SELF, &start);
        const auto reply = reply_of(namings);
        const std::uint64_t report[2] = {static_cast<std::uint64_t>(start.ru_maxrss) * 1024, reply.size()};
        if (write(channel[1], report, sizeof report) != sizeof report) _exit(kOtherError);
        auto walk = decode_reply(reply);
        if (!walk) _exit(walk.error().message == kMalformed ? kRefused : kOtherError);
        auto document = document_of(std::move(*walk));
        if (!document) _exit(kOtherError);
        _exit(json::document_json(*document).empty() ? kOtherError : kAccepted);
    }
    close(channel[1]);
    std::uint64_t report[2] = {0, 0};
    const bool reported = read(channel[0], report, sizeof report) == sizeof report;
    close(channel[0]);
    ChildPeak peak;
    rusage usage{};
    if (wait4(child, &peak.status, 0, &usage) != child || !reported) std::abort();
    const std::uint64_t end = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    peak.grown = end > report[0] ? end - report[0] : 0;
    peak.reply_bytes = report[1];
    return peak;
}

// A block named by more records than the budget holds would cost the caller
// a copy per record, and as much again in the scans and the text; refused
// while decoding, it costs about the reply.
TEST(Hdf5ReplyCost, AHostileReplyCostsTheCallerNoMoreThanTheBudget) {
    const ChildPeak peak = decode_in_child({{{kBlock}, kBlocksInBudget + kBlocksInBudget / 4}});
    ASSERT_TRUE(WIFEXITED(peak.status)) << peak.status;
    EXPECT_EQ(WEXITSTATUS(peak.status), kRefused);
    EXPECT_LE(peak.grown, kValueBudget * sizeof(double) + 4 * peak.reply_bytes)
        << "grew " << (peak.grown >> 20) << " MiB for a reply of " << (peak.reply_bytes >> 20) << " MiB";
}

}  // namespace
}  // namespace measurement::hdf5
