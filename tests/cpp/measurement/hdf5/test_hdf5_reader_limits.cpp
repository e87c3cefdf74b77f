// Hard limits the caller inherited (a batch queue's memory limit, `ulimit -v`
// or `-t` in its shell) that are lower than a reader's own: a reader takes
// them as they are, reads what fits under them the same as without them,
// and fails only where they leave no room for the read, with a message that
// names the limit. Each case runs in a new process of this test program
// that sets the hard limits on itself first; the launcher it starts when it
// reads inherits them, and so do the readers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hdf5_image.h"
#include "measurement/hdf5/reader_process.h"
#include "measurement/hdf5/reply.h"
#include "measurement/hdf5/walk/confine.h"
#include "measurement/hdf5/walk/reader_child.h"
#include "measurement/hdf5/walk/walk.h"

namespace measurement::hdf5 {
namespace {

using testing::Image;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::string_view kUnsafe = "HDF5: the container could not be read safely: ";

struct HardLimit {
    int resource;
    rlim_t value;
};

// Runs `body` in this process under `limits` (hard, and soft no higher),
// and exits: with 0 when `body` returns nothing, else with 1 and what it
// returns on standard error (which a reader's filter lets it write).
[[noreturn]] void run_under(const std::vector<HardLimit>& limits, const std::function<std::string()>& body) {
    std::string outcome;
    for (const HardLimit& limit : limits) {
        rlimit held{};
        getrlimit(limit.resource, &held);
        if (limit.value == held.rlim_max) continue;
        const rlimit lowered{std::min(held.rlim_cur, limit.value), limit.value};
        if (setrlimit(limit.resource, &lowered) != 0) outcome = std::string("setrlimit: ") + std::strerror(errno);
    }
    if (outcome.empty()) outcome = body();
    (void)!write(STDERR_FILENO, outcome.data(), outcome.size());
    _exit(outcome.empty() ? 0 : 1);
}

// Expects `body` to return nothing when run under `limits` in a new process
// of this test program, started afresh rather than forked: this process's
// address space holds what earlier tests left (thread arenas above all),
// which may alone come near a limit of 1 GiB. The new process reads with a
// launcher of its own, which inherits the limits.
void expect_under_limits(const std::vector<HardLimit>& limits, const std::function<std::string()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_under(limits, body), ::testing::ExitedWithCode(0), "");
}

// Empty when the two walks hold the same document, values bit for bit.
std::string difference(const Walk& got, const Walk& want) {
    if (got.values.size() != want.values.size()) return "a different number of value blocks";
    for (std::size_t i = 0; i < got.values.size(); ++i) {
        if (got.values[i].size() != want.values[i].size() ||
            std::memcmp(got.values[i].data(), want.values[i].data(), got.values[i].size() * sizeof(double)) != 0) {
            return "value block " + std::to_string(i) + " differs";
        }
    }
    if (got.groups.size() != want.groups.size()) return "a different number of groups";
    for (std::size_t i = 0; i < got.groups.size(); ++i) {
        const auto& [a, b] = std::tie(got.groups[i], want.groups[i]);
        if (a.path != b.path || a.attributes != b.attributes || a.datasets != b.datasets) return "group " + b.path;
    }
    if (got.datasets.size() != want.datasets.size()) return "a different number of datasets";
    for (std::size_t i = 0; i < got.datasets.size(); ++i) {
        const auto& [a, b] = std::tie(got.datasets[i], want.datasets[i]);
        if (a.path != b.path || a.name != b.name || a.shape != b.shape || a.values != b.values ||
            a.attributes != b.attributes) {
            return "dataset " + b.path;
        }
    }
    return got.notes == want.notes ? "" : "the notes differ";
}

// What a read asks for in these tests: the address space and CPU time of
// a read of a small image.
constexpr std::uint64_t kAskedBytes = (std::uint64_t{1280} + 1) << 20;
constexpr std::uint64_t kAskedSeconds = 30;

struct SetCase {
    const char* name;
    rlim_t address_space;  // the hard limits inherited
    rlim_t cpu_seconds;
    // What is set (soft and hard address space, soft and hard CPU time), or the error.
    std::uint64_t address_space_set;
    std::uint64_t cpu_soft;
    std::uint64_t cpu_hard;
    std::optional<confine::LimitError> error;
};

class Hdf5ReaderLimits : public ::testing::TestWithParam<SetCase> {};

// Each limit is the lower of what is asked and the hard limit inherited,
// set as a spare sets it, under the filter it waits for its request under.
TEST_P(Hdf5ReaderLimits, AreTheLowerOfTheAskedAndTheInherited) {
    const SetCase& set = GetParam();
    const bool address_space_lowered = set.address_space != RLIM_INFINITY;
    if (address_space_lowered && confine::kSanitized) {
        GTEST_SKIP() << "sanitizer runtimes need more address space, and the reader sets no limit on it there";
    }
    std::vector<HardLimit> inherited{{RLIMIT_CPU, set.cpu_seconds}};
    if (address_space_lowered) inherited.push_back({RLIMIT_AS, set.address_space});
    const auto before_image = confine::compile_filter(true);
    ASSERT_TRUE(before_image);
    expect_under_limits(inherited, [&]() -> std::string {
        if (!confine::install(*before_image)) return "no filter";
        const auto limits = confine::limit_resources(kAskedBytes, kAskedSeconds);
        if (!limits) return set.error == limits.error() ? "" : "failed";
        if (set.error) return "set";
        rlimit address_space{};
        rlimit cpu{};
        if (prlimit(0, RLIMIT_AS, nullptr, &address_space) != 0 || prlimit(0, RLIMIT_CPU, nullptr, &cpu) != 0) {
            return "cannot read the limits";
        }
        std::string wrong;
        if (cpu.rlim_cur != set.cpu_soft || cpu.rlim_max != set.cpu_hard || limits->cpu_seconds != set.cpu_soft) {
            wrong += "CPU time " + std::to_string(cpu.rlim_cur) + "/" + std::to_string(cpu.rlim_max) + "; ";
        }
        if (!confine::kSanitized && (address_space.rlim_cur != set.address_space_set ||
                                     address_space.rlim_max != set.address_space_set)) {
            wrong += "address space " + std::to_string(address_space.rlim_cur) + "/" +
                     std::to_string(address_space.rlim_max) + "; ";
        }
        const bool inherited_less = set.address_space < kAskedBytes && !confine::kSanitized;
        if (limits->address_space_bytes != set.address_space_set ||
            limits->address_space_inherited != inherited_less) {
            wrong += "reported address space " + std::to_string(limits->address_space_bytes);
        }
        return wrong;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hdf5ReaderLimits,
    ::testing::Values(
        SetCase{"NoneInherited", RLIM_INFINITY, RLIM_INFINITY, kAskedBytes, kAskedSeconds, kAskedSeconds + 1, {}},
        SetCase{"AddressSpaceLower", kGiB, RLIM_INFINITY, kGiB, kAskedSeconds, kAskedSeconds + 1, {}},
        SetCase{"AddressSpaceAsAsked", kAskedBytes, RLIM_INFINITY, kAskedBytes, kAskedSeconds, kAskedSeconds + 1, {}},
        // The second between SIGXCPU and SIGKILL is kept below the limit.
        SetCase{"CpuTimeLower", RLIM_INFINITY, 20, kAskedBytes, 19, 20, {}},
        SetCase{"CpuTimeAsAsked", RLIM_INFINITY, kAskedSeconds + 1, kAskedBytes, kAskedSeconds, kAskedSeconds + 1, {}},
        SetCase{"CpuTimeLeavingNone", RLIM_INFINITY, 1, 0, 0, 0, confine::LimitError::CpuTime},
        SetCase{"BothLower", kGiB, 20, kGiB, 19, 20, {}}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<std::uint8_t> small_container() {
    Image image;
    image.f64("/scan/energy", {7100, 7110, 7120});
    image.f64("/scan/mu", {0.1, 0.5, 0.9});
    image.text_attribute("/scan", "title", "Fe K edge");
    return image.bytes();
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small container that fits a spare's inbox, and a beamline's file that
// does not fit the first spare's (it comes attached, and is mapped).
struct Sample {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Walk walk;  // as walked in this process, without limits
};

std::vector<Sample> samples() {
    std::vector<Sample> out;
    for (auto [name, bytes] : {std::pair{std::string("small"), small_container()},
                               std::pair{std::string("beamline"),
                                         file_bytes(VELMORA_TEST_DATA_DIR "/bmm_2022-06-09_training_set.hdf5")}}) {
        CollectedReply reply;
        if (bytes.empty() || !walk_container(bytes, reply)) std::abort();
        auto walk = decode_reply(reply.reply);
        if (!walk) std::abort();
        out.push_back({name, std::move(bytes), std::move(*walk)});
    }
    return out;
}

ReaderOptions reader_options(bool spawned) {
    ReaderOptions options;
    if (spawned) options.executable = default_reader_executable();
    return options;
}

struct LimitCase {
    const char* name;
    HardLimit limit;
    bool spawned;  // a reader started for the read, else one forked by the launcher
};

class Hdf5ReaderUnderAHardLimit : public ::testing::TestWithParam<LimitCase> {};

// A hard limit below what the reader asks for, but with room for the read,
// changes nothing of the document. Each file is read twice: the second time
// by a spare made ready under the limit while the first was read.
TEST_P(Hdf5ReaderUnderAHardLimit, ReadsTheSameDocument) {
    const LimitCase& limit = GetParam();
    if (limit.limit.resource == RLIMIT_AS && confine::kSanitized) {
        GTEST_SKIP() << "sanitizer runtimes need more address space, and the reader sets no limit on it there";
    }
    const auto files = samples();
    expect_under_limits({limit.limit}, [&] {
        std::string wrong;
        for (int round = 0; round < 2; ++round) {
            for (const Sample& sample : files) {
                auto read = run_reader(sample.bytes, reader_options(limit.spawned));
                if (!read) {
                    wrong += sample.name + ": " + read.error().message + "\n";
                } else if (const std::string differs = difference(*read, sample.walk); !differs.empty()) {
                    wrong += sample.name + ": " + differs + "\n";
                }
            }
        }
        return wrong;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Hdf5ReaderUnderAHardLimit,
    ::testing::Values(LimitCase{"AddressSpace1GiBForkedByTheLauncher", {RLIMIT_AS, kGiB}, false},
                      LimitCase{"AddressSpace1GiBStartedForOneRead", {RLIMIT_AS, kGiB}, true},
                      LimitCase{"CpuTime20sForkedByTheLauncher", {RLIMIT_CPU, 20}, false},
                      LimitCase{"CpuTime20sStartedForOneRead", {RLIMIT_CPU, 20}, true}),
    [](const auto& info) { return std::string(info.param.name); });

class Hdf5ReaderWithoutCpuTime : public ::testing::TestWithParam<bool> {};

// A hard CPU-time limit of a second leaves a reader none: the kernel would
// stop it a second before that limit (see confine.h). The read fails at
// once, naming the limit.
TEST_P(Hdf5ReaderWithoutCpuTime, FailsNamingTheLimit) {
    const auto bytes = small_container();
    const std::string expected =
        std::string(kUnsafe) + "the CPU-time limit of 1 s (RLIMIT_CPU) leaves too little time for the read";
    expect_under_limits({{RLIMIT_CPU, 1}}, [&] {
        auto read = run_reader(bytes, reader_options(GetParam()));
        const std::string message = read ? std::string("read") : read.error().message;
        return message == expected ? "" : message;
    });
}

INSTANTIATE_TEST_SUITE_P(Readers, Hdf5ReaderWithoutCpuTime, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "StartedForOneRead" : "ForkedByTheLauncher"; });

// A program the test starts as the reader: a shell script with `body`
// after its #! line, removed with this object.
class StandIn {
public:
    explicit StandIn(const std::string& body) {
        char dir[] = "/tmp/velmora-limits-XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        dir_ = dir;
        std::ofstream(path()) << "#!/bin/sh\n" << body << "\n";
        chmod(path().c_str(), 0700);
    }
    ~StandIn() {
        unlink(path().c_str());
        rmdir(dir_.c_str());
    }
    std::string path() const { return dir_ + "/reader"; }

private:
    std::string dir_;
};

// An image larger than the address space its reader inherited: the reader
// cannot map it and says so. The limit is set between this process and the
// reader (by a program that starts it), so this process does not know its
// value, and names the limit without one.
TEST(Hdf5ReaderWithoutAddressSpace, FailsNamingTheLimit) {
    if (confine::kSanitized) GTEST_SKIP() << "the reader sets no address-space limit in sanitizer builds";
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &own), 0);
    if (own.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "this test process has an address-space limit of its own";
    // Room for the reader's program (about 10 MiB) and not for the image.
    constexpr std::uint64_t kReaderRoom = 64 * kMiB;
    std::vector<std::uint8_t> image = small_container();
    image.resize(2 * kReaderRoom);  // bytes past a container's end are never looked at
    const StandIn limited("ulimit -v " + std::to_string(kReaderRoom / 1024) + "\nexec " +
                          default_reader_executable() + " \"$@\"");
    ReaderOptions options;
    options.executable = limited.path();
    auto read = run_reader(image, options);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, std::string(kUnsafe) +
                                        "the address-space limit (RLIMIT_AS) the reader inherited leaves too little "
                                        "room for the image");
}

// Where the reader inherited the limit from the caller, the caller names its
// value: here a reader that stands in for one that found no room.
TEST(Hdf5ReaderWithoutAddressSpace, TheCallerNamesTheLimitItPassedOn) {
    if (confine::kSanitized) GTEST_SKIP() << "sanitizer runtimes need more address space than the limit";
    const auto bytes = small_container();
    const std::string expected = std::string(kUnsafe) +
                                 "the address-space limit of 1073741824 bytes (RLIMIT_AS) leaves too little room for the image";
    expect_under_limits({{RLIMIT_AS, kGiB}}, [&] {
        const StandIn no_room("exit " + std::to_string(kReaderAddressSpace));
        ReaderOptions options;
        options.executable = no_room.path();
        auto read = run_reader(bytes, options);
        const std::string message = read ? std::string("read") : read.error().message;
        return message == expected ? "" : message;
    });
}

}  // namespace
}  // namespace measurement::hdf5
