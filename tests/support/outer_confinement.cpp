// Starts a program as a container or a restricted root would start it, for
// the HDF5 reader tests to show that what they expect of a reader does not
// depend on an unconfined caller:
//
//   velmora_outer_confinement [--allow-all-filter] [--without-setpcap] -- PROGRAM [ARGUMENT...]
//
// --allow-all-filter  a system call filter that allows every call, as a
//                     container's default profile leaves on every process
//                     (Seccomp: 2 before the program has done anything);
// --without-setpcap   no CAP_SETPCAP, in no set and not regained at exec, as
//                     for a root whose bounding set lacks it.
//
// It exits with 77 when it cannot arrange that, without running the program.
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kUsage = 2;
// What was asked cannot be arranged here (no seccomp, or a root that would
// get CAP_SETPCAP back at exec): the program is not run, and CTest counts
// the run as skipped rather than failed.
constexpr int kCannotArrange = 77;
constexpr int kNotStarted = 127;  // as a shell says of a program it could not run

// A container runtime installs its filter with the privilege to do so and
// leaves no_new_privs unset; an unprivileged caller has to set it first.
bool install_allow_all_filter() {
    sock_filter allow[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    const sock_fprog program{1, allow};
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0) return true;
    if (errno != EACCES || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Out of the bounding set first (which takes CAP_SETPCAP itself), so that a
// root program does not get it back at exec; then out of every set held.
bool drop_setpcap() {
    if (prctl(PR_CAPBSET_READ, CAP_SETPCAP, 0, 0, 0) == 1 && prctl(PR_CAPBSET_DROP, CAP_SETPCAP, 0, 0, 0) != 0) {
        // Only a root program would regain what the bounding set still has.
        if (getuid() == 0 || geteuid() == 0) return false;
    }
    (void)prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SETPCAP, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, held) != 0) return false;
    auto& word = held[CAP_TO_INDEX(CAP_SETPCAP)];
    const auto bit = CAP_TO_MASK(CAP_SETPCAP);
    if (((word.effective | word.permitted | word.inheritable) & bit) == 0) return true;
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
    return syscall(SYS_capset, &header, held) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool allow_all_filter = false;
    bool without_setpcap = false;
    int program = 1;
    for (; program < argc && std::strcmp(argv[program], "--") != 0; ++program) {
        if (std::strcmp(argv[program], "--allow-all-filter") == 0) {
            allow_all_filter = true;
        } else if (std::strcmp(argv[program], "--without-setpcap") == 0) {
            without_setpcap = true;
        } else {
            std::fprintf(stderr, "velmora_outer_confinement: unknown option %s\n", argv[program]);
            return kUsage;
        }
    }
    if (++program >= argc) {
        std::fprintf(stderr,
                     "usage: velmora_outer_confinement [--allow-all-filter] [--without-setpcap] -- PROGRAM "
                     "[ARGUMENT...]\n");
        return kUsage;
    }
    if (without_setpcap && !drop_setpcap()) {
        std::fprintf(stderr, "velmora_outer_confinement: cannot drop CAP_SETPCAP: %s\n", std::strerror(errno));
        return kCannotArrange;
    }
    if (allow_all_filter && !install_allow_all_filter()) {
        std::fprintf(stderr, "velmora_outer_confinement: cannot install a filter: %s\n", std::strerror(errno));
        return kCannotArrange;
    }
    execvp(argv[program], argv + program);
    std::fprintf(stderr, "velmora_outer_confinement: cannot run %s: %s\n", argv[program], std::strerror(errno));
    return kNotStarted;
}
