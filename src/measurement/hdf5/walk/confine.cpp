// The one file that uses libseccomp.
#include "measurement/hdf5/walk/confine.h"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/capability.h>
#include <linux/seccomp.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace measurement::hdf5::confine {

namespace {

// Stands for the reader's own process id in the compiled filter (above any
// possible process id); each reader sets its own in its copy.
constexpr std::uint32_t kOwnPid = 0x7ffffff1;

// A second between the soft CPU-time limit's SIGXCPU and the hard one's SIGKILL.
constexpr rlim_t kCpuGraceSeconds = 1;

using Resource = decltype(RLIMIT_AS);

// Both read and set by prlimit64 on the process itself, the one way a
// spare's first filter leaves it to touch its limits.
std::optional<rlim_t> hard_limit(Resource resource) {
    rlimit held{};
    if (prlimit(0, resource, nullptr, &held) != 0) return std::nullopt;
    return held.rlim_max;
}

bool set_limit(Resource resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    return prlimit(0, resource, &limit, nullptr) == 0;
}

// What RLIMIT_CPU counts: the CPU time of all the process's threads.
std::optional<std::chrono::nanoseconds> cpu_time_used() {
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return std::nullopt;
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

}  // namespace

bool drop_capabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, held) != 0) return false;
    // The bounding set first: emptying it takes CAP_SETPCAP, given up below.
    // Reading a capability past the kernel's last one fails.
    if ((held[CAP_TO_INDEX(CAP_SETPCAP)].effective & CAP_TO_MASK(CAP_SETPCAP)) != 0) {
        for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
            if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
        }
    }
    // A kernel without ambient capabilities refuses this and has none to
    // clear; emptying the permitted set below clears them anyway.
    (void)prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    const __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    (void)syscall(SYS_capset, &header, none);
    // What counts is what is left, whether or not the call above was needed
    // (a process without capabilities may be refused it, and loses nothing).
    if (syscall(SYS_capget, &header, held) != 0) return false;
    for (const auto& set : held) {
        if ((set.effective | set.permitted | set.inheritable) != 0) return false;
    }
    return true;
}

base::Result<Limits, LimitError> limit_resources(std::uint64_t address_space_bytes, std::uint64_t cpu_seconds) {
    const auto refused = base::unexpected(LimitError::Refused);
    Limits limits{address_space_bytes, false, cpu_seconds};
    if (!kSanitized) {
        const auto inherited = hard_limit(RLIMIT_AS);
        if (!inherited) return refused;
        if (*inherited < address_space_bytes) {
            limits.address_space_bytes = *inherited;
            limits.address_space_inherited = true;
        }
        if (!set_limit(RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes)) return refused;
    }

    // SIGXCPU at the soft limit, SIGKILL a second later: the inherited hard
    // limit, when lower, takes the SIGKILL's place.
    const auto inherited_cpu = hard_limit(RLIMIT_CPU);
    if (!inherited_cpu) return refused;
    rlim_t cpu_hard = cpu_seconds < RLIM_INFINITY - kCpuGraceSeconds ? cpu_seconds + kCpuGraceSeconds : RLIM_INFINITY;
    if (*inherited_cpu < cpu_hard) {
        // The time a spare spent getting ready counts too.
        const auto used = cpu_time_used();
        if (!used) return refused;
        if (*inherited_cpu <= kCpuGraceSeconds ||
            std::chrono::seconds(*inherited_cpu - kCpuGraceSeconds) - *used < kLeastCpuTime) {
            return base::unexpected(LimitError::CpuTime);
        }
        cpu_hard = *inherited_cpu;
        limits.cpu_seconds = cpu_hard - kCpuGraceSeconds;
    }
    if (!set_limit(RLIMIT_CPU, limits.cpu_seconds, cpu_hard) || !set_limit(RLIMIT_CORE, 0, 0) ||
        !set_limit(RLIMIT_FSIZE, 0, 0)) {
        return refused;
    }
    return limits;
}

void close_other_descriptors() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    const long count = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (count > 0 ? count : 65536); ++fd) close(static_cast<int>(fd));
}

std::optional<Filter> compile_filter(bool before_image) {
    // Sanitizer runtimes probe memory with system calls of their own (a pipe
    // to test an address); in their builds a forbidden call fails instead.
    scmp_filter_ctx filter = seccomp_init(kSanitized ? SCMP_ACT_ERRNO(EPERM) : SCMP_ACT_KILL_PROCESS);
    if (filter == nullptr) return std::nullopt;
    // The rules as a binary tree of system call numbers rather than a list.
    // Installing a filter, the kernel runs it once for every system call
    // number of every architecture, to learn which calls it may allow
    // without running it again; a reader adds its second filter on the
    // read's path, where a list made that cost show.
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) == 0;
    auto allow = [&](int call, unsigned count = 0, scmp_arg_cmp first = {}) {
        if (ok) ok = (count == 0 ? seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0)
                                 : seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, first)) == 0;
    };
    // The image on standard input (read in place, but reading it is harmless),
    // the reply on standard output, a fault's last words on standard error.
    allow(SCMP_SYS(read), 1, SCMP_A0(SCMP_CMP_EQ, STDIN_FILENO));
    allow(SCMP_SYS(write), 1, SCMP_A0(SCMP_CMP_EQ, STDOUT_FILENO));
    allow(SCMP_SYS(write), 1, SCMP_A0(SCMP_CMP_EQ, STDERR_FILENO));
    allow(SCMP_SYS(writev), 1, SCMP_A0(SCMP_CMP_EQ, STDERR_FILENO));
    // Memory, never executable.
    allow(SCMP_SYS(mmap), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    allow(SCMP_SYS(mprotect), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    allow(SCMP_SYS(munmap));
    allow(SCMP_SYS(mremap));
    allow(SCMP_SYS(brk));
    allow(SCMP_SYS(madvise));
    allow(SCMP_SYS(futex));
    allow(SCMP_SYS(clock_gettime));
    allow(SCMP_SYS(gettimeofday));
    // The library pauses between retries of a metadata read that fails its checksum.
    allow(SCMP_SYS(clock_nanosleep));
    allow(SCMP_SYS(nanosleep));
    // Leaving, and dying of a failed check (abort raises SIGABRT on itself).
    allow(SCMP_SYS(exit));
    allow(SCMP_SYS(exit_group));
    allow(SCMP_SYS(rt_sigreturn));
    allow(SCMP_SYS(rt_sigprocmask));
    allow(SCMP_SYS(getpid));
    allow(SCMP_SYS(gettid));
    allow(SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, kOwnPid));
    if (before_image) {
        // Taking the one request on standard input, moving the image and the
        // reply pipe it carries onto standard input and output, closing the
        // rest, and setting (only ever lowering) its own limits; then the
        // image's size.
        allow(SCMP_SYS(recvmsg), 1, SCMP_A0(SCMP_CMP_EQ, STDIN_FILENO));
        allow(SCMP_SYS(dup3), 1, SCMP_A1(SCMP_CMP_EQ, STDIN_FILENO));
        allow(SCMP_SYS(dup3), 1, SCMP_A1(SCMP_CMP_EQ, STDOUT_FILENO));
        allow(SCMP_SYS(close));
        allow(SCMP_SYS(close_range));
        allow(SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_EQ, 0));
        allow(SCMP_SYS(lseek), 1, SCMP_A0(SCMP_CMP_EQ, STDIN_FILENO));
        // Adding a filter only ever takes away (nothing it returns can allow
        // what this one forbids); without flags, none is applied to other
        // threads, logs or hands its calls to another process.
        if (ok) {
            ok = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(seccomp), 2,
                                  SCMP_A0(SCMP_CMP_EQ, SECCOMP_SET_MODE_FILTER), SCMP_A1(SCMP_CMP_EQ, 0)) == 0;
        }
    }
    if (kSanitized) {
        // A sanitizer tests whether memory is readable by writing it to a pipe
        // of its own, and takes down its signal stack as the process ends.
        allow(SCMP_SYS(sigaltstack));
        allow(SCMP_SYS(rt_sigaction));
        allow(SCMP_SYS(pipe2));
        allow(SCMP_SYS(pipe));
        allow(SCMP_SYS(close));
        allow(SCMP_SYS(write));
        allow(SCMP_SYS(read));
    }
    std::optional<Filter> compiled;
    int ends[2];
    if (ok && pipe(ends) == 0) {
        // The program is small (well below a pipe's buffer).
        if (seccomp_export_bpf(filter, ends[1]) == 0) {
            close(ends[1]);
            ends[1] = -1;
            Filter program;
            sock_filter instruction;
            while (read(ends[0], &instruction, sizeof instruction) == static_cast<ssize_t>(sizeof instruction)) {
                program.program.push_back(instruction);
            }
            if (!program.program.empty()) compiled = std::move(program);
        }
        close(ends[0]);
        if (ends[1] >= 0) close(ends[1]);
    }
    seccomp_release(filter);
    return compiled;
}

OwnFilter own_filter(const Filter& filter) {
    OwnFilter own{filter.program};
    const auto pid = static_cast<std::uint32_t>(getpid());
    for (sock_filter& instruction : own.program) {
        if (instruction.code == (BPF_JMP | BPF_JEQ | BPF_K) && instruction.k == kOwnPid) instruction.k = pid;
    }
    return own;
}

bool install(const Filter& filter) {
    OwnFilter own = own_filter(filter);
    const sock_fprog installed{static_cast<unsigned short>(own.program.size()), own.program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &installed) == 0;
}

bool add(const OwnFilter& filter) {
    // The kernel copies the program in and only reads it.
    const sock_fprog added{static_cast<unsigned short>(filter.program.size()),
                           const_cast<sock_filter*>(filter.program.data())};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0u, &added) == 0;
}

}  // namespace measurement::hdf5::confine
