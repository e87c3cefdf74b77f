// The one file that uses libseccomp.
#include "measurement/hdf5/walk/confine.h"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace measurement::hdf5::confine {

namespace {

// Sanitizer runtimes reserve terabytes of shadow address space and inspect
// the process at exit; their builds keep only the other walls.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Stands for the reader's own process id in the compiled filter (above any
// possible process id); each reader sets its own in its copy.
constexpr std::uint32_t kOwnPid = 0x7ffffff1;

bool set_limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    return setrlimit(resource, &limit) == 0;
}

}  // namespace

bool limit_resources(std::uint64_t address_space_bytes, std::uint64_t cpu_seconds) {
    if (!kSanitized && !set_limit(RLIMIT_AS, address_space_bytes, address_space_bytes)) return false;
    // SIGXCPU at the soft limit, SIGKILL a second later.
    return set_limit(RLIMIT_CPU, cpu_seconds, cpu_seconds + 1) && set_limit(RLIMIT_CORE, 0, 0) &&
           set_limit(RLIMIT_FSIZE, 0, 0);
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
    bool ok = true;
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

bool install(const Filter& filter) {
    std::vector<sock_filter> program = filter.program;
    const auto own = static_cast<std::uint32_t>(getpid());
    for (sock_filter& instruction : program) {
        if (instruction.code == (BPF_JMP | BPF_JEQ | BPF_K) && instruction.k == kOwnPid) instruction.k = own;
    }
    const sock_fprog installed{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &installed) == 0;
}

}  // namespace measurement::hdf5::confine
