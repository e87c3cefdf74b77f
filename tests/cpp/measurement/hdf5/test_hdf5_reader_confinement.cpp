// A reader at work holds no power beyond reading its image: no capability,
// and a system call filter under which it can neither change its limits,
// credentials or filters nor signal another process. The filters and the
// dropping of capabilities are tried in forked children of this test; the
// reader's state during a real read is seen in /proc.
#include <gtest/gtest.h>
#include <dirent.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hdf5_image.h"
#include "process_tree.h"
#include "measurement/hdf5/parse.h"
#include "measurement/hdf5/reader_launcher.h"
#include "measurement/hdf5/walk/confine.h"

namespace measurement::hdf5 {
namespace {

using testing::Image;
using testing::children_of;
using testing::executable_of;
using testing::proc_file;
using testing::proc_link;

// How a forked child ended: by the call it was asked to make being refused
// (EPERM), by its being let through, or otherwise (a signal, a failed step).
constexpr int kRefused = 10;
constexpr int kLetThrough = 11;
constexpr int kStepFailed = 12;

// Runs `body` in a forked child and returns its wait status.
int in_child(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The outcome of a forbidden call: the child killed by SIGSYS, or, in
// sanitizer builds, the call failing with EPERM.
void expect_forbidden(int status) {
    if (confine::kSanitized) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kRefused);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGSYS);
    }
}

int outcome(long result) {
    if (result == -1 && errno == EPERM) return kRefused;
    return kLetThrough;
}

// What a call in a child needs that its filters would not let it learn:
// learnt before them.
struct Context {
    pid_t parent = 0;
    uid_t user = 0;
    confine::OwnFilter read_filter;  // a copy of the read's filter, to add once more
};

// The limits of a child before its call: 10 s of CPU time, and the second
// past which the kernel kills it.
constexpr std::uint64_t kCpuSeconds = 10;
constexpr std::uint64_t kAddressSpaceBytes = std::uint64_t{1} << 40;

// The CPU time limit set to `soft` and `hard`; raising the soft part up to
// the hard one takes no privilege, so only a filter can refuse it.
long raise_cpu_soft_limit(rlim_t soft, rlim_t hard) {
    const rlimit raised{soft, hard};
    return syscall(SYS_prlimit64, 0, RLIMIT_CPU, &raised, nullptr);
}

struct CallCase {
    const char* name;
    long (*call)(const Context&);
    bool forbidden;
};

// What a reader taken over during its read would try first, and what it
// does need. Each call is harmless to the test should it go through.
const CallCase kCalls[] = {
    {"RaiseCpuSoftLimit", [](const Context&) { return raise_cpu_soft_limit(kCpuSeconds + 1, kCpuSeconds + 1); },
     true},
    {"LimitsOfAnotherProcess",
     [](const Context& context) {
         rlimit limit;
         return syscall(SYS_prlimit64, context.parent, RLIMIT_CPU, nullptr, &limit);
     },
     true},
#ifdef SYS_setrlimit
    {"SetrlimitRaise",
     [](const Context&) {
         const rlimit raised{kCpuSeconds + 1, kCpuSeconds + 1};
         return syscall(SYS_setrlimit, RLIMIT_CPU, &raised);
     },
     true},
#endif
    {"SignalAnotherProcess", [](const Context& context) { return syscall(SYS_kill, context.parent, 0); }, true},
    {"SignalAThreadOfAnotherProcess",
     [](const Context& context) { return syscall(SYS_tgkill, context.parent, context.parent, 0); }, true},
    {"SignalAThreadByItsId", [](const Context& context) { return syscall(SYS_tkill, context.parent, 0); }, true},
    {"SetUserId", [](const Context& context) { return syscall(SYS_setuid, context.user); }, true},
    {"SetCapabilities",
     [](const Context&) {
         __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
         __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
         return syscall(SYS_capset, &header, none);
     },
     true},
    {"Prctl", [](const Context&) { return syscall(SYS_prctl, PR_SET_DUMPABLE, 0, 0, 0, 0); }, true},
    {"AddAFilter",
     [](const Context& context) {
         const sock_fprog program{static_cast<unsigned short>(context.read_filter.program.size()),
                                  const_cast<sock_filter*>(context.read_filter.program.data())};
         return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program);
     },
     true},
    {"MoveADescriptorOntoStandardOutput",
     [](const Context&) { return syscall(SYS_dup3, STDERR_FILENO, STDOUT_FILENO, 0); }, true},
    // A failed check ends the reader by a signal to itself.
    {"SignalItself", [](const Context&) { return syscall(SYS_tgkill, getpid(), gettid(), 0); }, false},
    {"MapMemory",
     [](const Context&) {
         void* memory = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return memory == MAP_FAILED ? -1L : 0L;
     },
     false},
    {"MapExecutableMemory",
     [](const Context&) {
         void* memory = mmap(nullptr, 1 << 20, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return memory == MAP_FAILED ? -1L : 0L;
     },
     true},
};

// How the child came by the read's filter, with its limits set first: over
// the spare's filter for the time before its request (a reader forked by
// the launcher), or as its only one (a reader started for one read).
enum class Reader { Spare, Spawned };

int under_read_filter(Reader reader, const CallCase& call) {
    const Context context{getppid(), getuid(), confine::own_filter(*confine::compile_filter(false))};
    const auto before_image = confine::compile_filter(true);
    const auto read = confine::compile_filter(false);
    if (!before_image || !read) return kStepFailed;
    if (reader == Reader::Spare) {
        if (!confine::install(*before_image)) return kStepFailed;
        const confine::OwnFilter own = confine::own_filter(*read);
        if (!confine::limit_resources(kAddressSpaceBytes, kCpuSeconds) || !confine::add(own)) return kStepFailed;
    } else if (!confine::limit_resources(kAddressSpaceBytes, kCpuSeconds) || !confine::install(*read)) {
        return kStepFailed;
    }
    return outcome(call.call(context));
}

class Hdf5ReaderReadFilter : public ::testing::TestWithParam<CallCase> {};

// The filter of a read forbids all a taken-over reader would try, in a
// spare and in a reader started for one read alike, and still lets through
// what a read needs.
TEST_P(Hdf5ReaderReadFilter, ForbidsWhatTheReadDoesNotNeed) {
    for (const Reader reader : {Reader::Spare, Reader::Spawned}) {
        SCOPED_TRACE(reader == Reader::Spare ? "spare" : "spawned");
        const int status = in_child([&] { return under_read_filter(reader, GetParam()); });
        if (GetParam().forbidden) {
            expect_forbidden(status);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), kLetThrough);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, Hdf5ReaderReadFilter, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// Under its first filter a spare may still lower its limits, raise a soft
// limit within its hard one, and add the read's filter; from then on it
// cannot raise it again.
TEST(Hdf5ReaderConfinement, ASpareCanChangeItsLimitsOnlyBeforeItsRead) {
    const auto before_image = confine::compile_filter(true);
    const auto read = confine::compile_filter(false);
    ASSERT_TRUE(before_image && read);
    const int status = in_child([&] {
        if (!confine::install(*before_image)) return kStepFailed;
        const confine::OwnFilter own = confine::own_filter(*read);
        if (!confine::limit_resources(kAddressSpaceBytes, kCpuSeconds)) return kStepFailed;
        if (raise_cpu_soft_limit(kCpuSeconds + 1, kCpuSeconds + 1) != 0 ||
            raise_cpu_soft_limit(kCpuSeconds, kCpuSeconds + 1) != 0 || !confine::add(own)) {
            return kStepFailed;
        }
        return outcome(raise_cpu_soft_limit(kCpuSeconds + 1, kCpuSeconds + 1));
    });
    expect_forbidden(status);
}

// The kernel's account of process `pid`, field by field, read at one go;
// none once the process has gone.
std::map<std::string, std::string> status_of(pid_t pid) {
    std::map<std::string, std::string> fields;
    std::istringstream in(proc_file("/proc/" + std::to_string(pid) + "/status").value_or(""));
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t value = line.find_first_not_of(" \t", colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

// The system call filters process `pid` runs under (0 also once it has gone).
int filters_of(pid_t pid) { return std::atoi(status_of(pid)["Seccomp_filters"].c_str()); }

// Whether this process holds `capability` in its effective set: what a
// reader it starts may do depends on that, not on its user id (a root in a
// container, or one started without CAP_SETPCAP, lacks some).
bool holds_effective(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, held) != 0) return false;
    return (held[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

bool all_zero(const std::string& set) { return !set.empty() && set.find_first_not_of('0') == std::string::npos; }

// A hand-made filter that refuses (EPERM) system call `number`, or, with
// `first_argument`, only its calls with that first argument; it lets all
// else through.
std::vector<sock_filter> refusing(int number, std::optional<std::uint32_t> first_argument = std::nullopt) {
    const auto call = static_cast<std::uint32_t>(number);
    if (!first_argument) {
        return {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
    }
    return {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),  // its low half
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *first_argument, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
}

bool install_refusing(std::vector<sock_filter> program) {
    const sock_fprog installed{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &installed) == 0;
}

// What drop_capabilities() achieves in a child of this process: whether
// it succeeds, and whether it empties the bounding set.
struct Outcome {
    bool dropped;
    bool bounding_emptied;
};

struct DropCase {
    const char* name;
    bool unprivileged;                  // the child becomes an ordinary user first
    std::vector<sock_filter> refused;   // what the system will not do for it (empty: nothing)
    // The outcome as it depends on whether this process may change bounding
    // sets (holds CAP_SETPCAP), which a root need not.
    Outcome (*expected)(bool may_change_bounding_set);
};

// Bits of a child's exit status.
constexpr int kDropped = 1;
constexpr int kNoneHeld = 2;
constexpr int kBoundingEmpty = 4;
constexpr int kSetupFailed = 64;

class Hdf5ReaderCapabilities : public ::testing::TestWithParam<DropCase> {};

// Every capability goes; a process that holds one and cannot give it up
// fails; one that holds none is not failed for what it cannot change.
TEST_P(Hdf5ReaderCapabilities, AreAllDroppedOrTheDropFails) {
    // The cases start as root with capabilities to drop, and one becomes
    // an ordinary user.
    if (getuid() != 0 || !holds_effective(CAP_SETUID)) GTEST_SKIP() << "needs a root that holds CAP_SETUID";
    const DropCase& drop = GetParam();
    const Outcome expected = drop.expected(holds_effective(CAP_SETPCAP));
    const int status = in_child([&drop] {
        if (drop.unprivileged && setresuid(65534, 65534, 65534) != 0) return kSetupFailed;
        if (!drop.refused.empty() && !install_refusing(drop.refused)) return kSetupFailed;
        const bool dropped = confine::drop_capabilities();
        auto fields = status_of(getpid());
        const bool none_held = all_zero(fields["CapEff"]) && all_zero(fields["CapPrm"]) &&
                               all_zero(fields["CapInh"]) && all_zero(fields["CapAmb"]);
        return (dropped ? kDropped : 0) | (none_held ? kNoneHeld : 0) |
               (all_zero(fields["CapBnd"]) ? kBoundingEmpty : 0);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int bits = WEXITSTATUS(status);
    ASSERT_EQ(bits & kSetupFailed, 0);
    EXPECT_EQ((bits & kDropped) != 0, expected.dropped);
    // Never a success while a capability is held.
    if (bits & kDropped) {
        EXPECT_NE(bits & kNoneHeld, 0);
    }
    EXPECT_EQ((bits & kBoundingEmpty) != 0, expected.bounding_emptied);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hdf5ReaderCapabilities,
    ::testing::Values(
        // A root that may change the bounding set empties it; one that may
        // not leaves it and gives up the rest.
        DropCase{"Root", false, {}, [](bool may) { return Outcome{true, may}; }},
        // Its capabilities went with its user id; the bounding set it may
        // not change.
        DropCase{"OrdinaryUser", true, {}, [](bool) { return Outcome{true, false}; }},
        DropCase{"OrdinaryUserRefusedCapset", true, refusing(SYS_capset), [](bool) { return Outcome{true, false}; }},
        DropCase{"RootRefusedCapset", false, refusing(SYS_capset), [](bool may) { return Outcome{false, may}; }},
        // Refused only what it tries when it may change the bounding set.
        DropCase{"RootRefusedBoundingDrop", false, refusing(SYS_prctl, PR_CAPBSET_DROP),
                 [](bool may) { return Outcome{!may, false}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// What process `pid` has on standard output: a reader its reply pipe, a
// spare still waiting /dev/null, one that is ending nothing.
std::string standard_output_of(pid_t pid) {
    return proc_link("/proc/" + std::to_string(pid) + "/fd/1").value_or("");
}

// The reader program as /proc/<pid>/exe names it, to tell a reader from a
// copy of this process that has not yet started it.
std::string reader_program() {
    char path[PATH_MAX];
    return realpath(default_reader_executable().c_str(), path) != nullptr ? path : default_reader_executable();
}

// A container whose walk takes a while and whose image is small: one long
// dataset of chunks never written, which the walk decodes as fill values.
std::vector<std::uint8_t> slow_container(hsize_t values) {
    Image image;
    const hsize_t chunk = std::min(values, hsize_t{1} << 16);
    const hid_t space = H5Screate_simple(1, &values, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 1, &chunk);
    const hid_t dataset = H5Dcreate2(image.file(), "/mu", H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    if (dataset < 0) std::abort();
    H5Dclose(dataset);
    H5Pclose(dcpl);
    H5Sclose(space);
    return image.bytes();
}

struct ReadCase {
    const char* name;
    bool spawned;         // started for this one read, else forked by the launcher
    int filters_reading;  // filters of its own in place during the read
};

class Hdf5ReaderAtWork : public ::testing::TestWithParam<ReadCase> {};

// Seen during a real read: the reader holds no capability, can gain none,
// and runs under its read's filter.
TEST_P(Hdf5ReaderAtWork, HoldsNoCapabilityUnderTheReadFilter) {
    const ReadCase& read = GetParam();
    const hsize_t values = hsize_t{8} << 20;
    const auto bytes = slow_container(values);
    ReaderOptions options;
    if (read.spawned) options.executable = default_reader_executable();
    // The launcher started and its spares ready before the read is timed.
    {
        auto warm = parse(slow_container(4), options);
        ASSERT_TRUE(warm) << warm.error().message;
    }
    const pid_t launcher = ReaderLauncher::instance().pid();
    // Filters this process already runs under (a container's, a batch
    // system's) are every reader's too: the reader's own are counted above them.
    const int inherited_filters = filters_of(getpid());
    const std::string reader = reader_program();
    const bool may_change_bounding_set = holds_effective(CAP_SETPCAP);

    std::atomic<bool> done = false;
    std::optional<ReadResult<Measurement>> result;
    std::thread reading([&] {
        result = parse(bytes, options);
        done = true;
    });
    // Readers at work and spares waiting, each with its status when first
    // seen so (the reader of the read before may still be seen as it ends).
    std::map<pid_t, std::map<std::string, std::string>> seen_reading;
    std::map<pid_t, std::map<std::string, std::string>> seen_waiting;
    while (!done) {
        for (const pid_t pid : read.spawned ? children_of(getpid()) : children_of(launcher)) {
            if (pid == launcher) continue;
            // A spawned reader before its program runs is a copy of this
            // process, with all its capabilities: a reader is known by its
            // program. (One that is ending may have no program left.)
            if (executable_of(pid) != reader) continue;
            auto fields = status_of(pid);
            // Before its first filter of its own a spare is a copy of the
            // launcher; a reader that has gone shows no fields.
            const int filters = std::atoi(fields["Seccomp_filters"].c_str()) - inherited_filters;
            if (filters < 1) continue;
            const std::string output = standard_output_of(pid);
            if (output.starts_with("pipe:") && filters == read.filters_reading) {
                seen_reading.emplace(pid, fields);
            } else if (output == "/dev/null") {
                seen_waiting.emplace(pid, fields);
            }
        }
    }
    reading.join();
    ASSERT_TRUE(result && *result) << (result ? result->error().message : "");
    EXPECT_EQ((*result)->datasets.at(0).values.size(), values);
    ASSERT_FALSE(seen_reading.empty()) << "no reader was seen at work";
    for (const auto& [pid, fields] : seen_reading) {
        SCOPED_TRACE(pid);
        EXPECT_TRUE(all_zero(fields.at("CapEff"))) << fields.at("CapEff");
        EXPECT_TRUE(all_zero(fields.at("CapPrm"))) << fields.at("CapPrm");
        EXPECT_TRUE(all_zero(fields.at("CapInh"))) << fields.at("CapInh");
        EXPECT_TRUE(all_zero(fields.at("CapAmb"))) << fields.at("CapAmb");
        // The bounding set only a reader started with the right to change it empties.
        if (may_change_bounding_set) {
            EXPECT_TRUE(all_zero(fields.at("CapBnd"))) << fields.at("CapBnd");
        }
        EXPECT_EQ(fields.at("NoNewPrivs"), "1");
        EXPECT_EQ(fields.at("Seccomp"), "2");
    }
    // A spare still waiting holds none either, under its first filter only.
    for (const auto& [pid, fields] : seen_waiting) {
        SCOPED_TRACE(pid);
        EXPECT_TRUE(all_zero(fields.at("CapEff"))) << fields.at("CapEff");
        EXPECT_TRUE(all_zero(fields.at("CapPrm"))) << fields.at("CapPrm");
        EXPECT_EQ(std::atoi(fields.at("Seccomp_filters").c_str()), inherited_filters + 1);
    }
    if (!read.spawned) {
        EXPECT_FALSE(seen_waiting.empty());
        EXPECT_TRUE(all_zero(status_of(launcher)["CapEff"]));
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, Hdf5ReaderAtWork,
                         ::testing::Values(ReadCase{"ForkedByTheLauncher", false, 2},
                                           ReadCase{"StartedForOneRead", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace measurement::hdf5
