#include "measurement/hdf5/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace measurement::hdf5 {

namespace {

// Called by number: the C library's wrappers are newer than the oldest one
// the package supports.
int open_descriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u)); }

int send_signal(int fd, int signal) { return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0u)); }

// The status waitpid would have given, from what waitid tells.
int wait_status(const siginfo_t& info) {
    switch (info.si_code) {
        case CLD_EXITED: return (info.si_status & 0xff) << 8;
        case CLD_DUMPED: return (info.si_status & 0x7f) | 0x80;
        default: return info.si_status & 0x7f;  // CLD_KILLED
    }
}

// How long a killed process may take to end before it is let go unreaped.
constexpr std::chrono::seconds kKilledEndWait{5};

// The file system of process descriptors before Linux 6.9, where they all
// share one inode.
constexpr long kAnonInodeMagic = 0x09041934;

// A small file of /proc read whole into `text` (NUL-terminated); its length,
// or -1. No allocation: a forked child may call it.
template <std::size_t N>
ssize_t read_proc(const char* path, char (&text)[N]) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return -1;
    std::size_t got = 0;
    while (got < N - 1) {
        const ssize_t n = ::read(file, text + got, N - 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(file);
    text[got] = '\0';
    return static_cast<ssize_t>(got);
}

// "/proc/<number><rest>" into `path`, without allocating.
template <std::size_t N>
void proc_path(char (&path)[N], const char* first, long number, const char* rest) {
    char* at = path;
    for (const char* part = first; *part != '\0';) *at++ = *part++;
    at = std::to_chars(at, path + N - 1 - std::strlen(rest), number).ptr;
    for (const char* part = rest; *part != '\0';) *at++ = *part++;
    *at = '\0';
}

// The process a process descriptor refers to, from its /proc entry; -1
// when that cannot be read (no /proc mounted).
pid_t descriptor_process(int fd) {
    char path[64];
    proc_path(path, "/proc/self/fdinfo/", fd, "");
    char text[1024];
    if (read_proc(path, text) < 0) return -1;
    const char* field = std::strstr(text, "\nPid:");
    if (field == nullptr) return -1;
    field += 5;
    while (*field == '\t' || *field == ' ') ++field;
    pid_t pid = -1;
    if (std::from_chars(field, field + std::strlen(field), pid).ec != std::errc()) return -1;
    return pid;
}

// When process `pid` started, in clock ticks since boot (the 22nd field of
// its stat line); 0 when it cannot be read. With the id it names one
// process for good: an id is given out again only after its process is gone.
std::uint64_t start_ticks(pid_t pid) {
    char path[64];
    proc_path(path, "/proc/", pid, "/stat");
    char text[1024];
    if (read_proc(path, text) <= 0) return 0;
    // The name, in parentheses, may hold spaces and parentheses itself.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr) return 0;
    // After the name: the state (field 3) up to the start time (field 22).
    for (int field = 2; field < 22; ++field) {
        at = std::strchr(at + 1, ' ');
        if (at == nullptr) return 0;
    }
    std::uint64_t ticks = 0;
    ++at;
    if (std::from_chars(at, at + std::strlen(at), ticks).ec != std::errc()) return 0;
    return ticks;
}

// Whether `error` from opening or waiting on a process descriptor says that
// this system has none (a kernel too old, or a filter that refuses them),
// rather than that this one attempt failed.
bool means_unsupported(int error) { return error == ENOSYS || error == EPERM || error == EINVAL; }

// The kept answer of `probe`: unknown, or 0 or ENOSYS.
constexpr int kNotProbed = -1;
std::atomic<int> probed{kNotProbed};

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, false);
        identity_ = std::exchange(other.identity_, FileIdentity{});
        inode_names_process_ = std::exchange(other.inode_names_process_, false);
        start_ticks_ = std::exchange(other.start_ticks_, 0);
    }
    return *this;
}

ChildProcess::~ChildProcess() { close(); }

int ChildProcess::adopt(pid_t pid, ChildProcess& out) {
    out.close();
    const int fd = open_descriptor(pid);
    if (fd < 0) return errno;
    // Still a child of this process, running or not yet reaped: the
    // descriptor is then the child's. Otherwise it ended and was reaped
    // elsewhere, and the id may already be somebody else's.
    siginfo_t info{};
    int checked;
    do {
        checked = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (checked < 0 && errno == EINTR);
    if (checked < 0) {
        const int error = errno == ECHILD ? ESRCH : errno;
        ::close(fd);
        return error;
    }
    struct statfs system;
    out.fd_ = fd;
    out.pid_ = pid;
    out.reaped_ = false;
    out.identity_ = identify(fd);
    out.inode_names_process_ = fstatfs(fd, &system) == 0 && system.f_type != kAnonInodeMagic;
    out.start_ticks_ = start_ticks(pid);
    return 0;
}

int ChildProcess::probe() {
    const int known = probed.load(std::memory_order_relaxed);
    if (known != kNotProbed) return known;
    // Opened for this very process, which is nobody's child here: a kernel
    // that waits by descriptor says so (Linux 5.4 on), an older one does not
    // know the kind of id.
    const int fd = open_descriptor(getpid());
    if (fd < 0) {
        const int error = errno;
        if (!means_unsupported(error)) return error;
        probed.store(ENOSYS, std::memory_order_relaxed);
        return ENOSYS;
    }
    siginfo_t info{};
    const int waited = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
    const int error = waited == 0 ? 0 : errno;
    ::close(fd);
    if (waited == 0 || error == ECHILD) {
        probed.store(0, std::memory_order_relaxed);
        return 0;
    }
    if (!means_unsupported(error)) return error;
    probed.store(ENOSYS, std::memory_order_relaxed);
    return ENOSYS;
}

bool ChildProcess::ours() const {
    if (fd_ < 0 || !still_names(fd_, identity_)) return false;
    if (inode_names_process_) return true;
    // One inode for every process descriptor: the process it refers to
    // tells. Without /proc there is nothing more to look at.
    const pid_t refers_to = descriptor_process(fd_);
    return refers_to < 0 || refers_to == pid_;
}

bool ChildProcess::hold_again() {
    const pid_t pid = pid_;
    const std::uint64_t started = start_ticks_;
    fd_ = -1;  // the program's now: never closed here
    close();
    if (pid <= 0 || started == 0) return false;
    // Opened first, then checked. The id names the process that started
    // then as long as that one is unreaped; were it gone, the id could only
    // name a later process, never again one with this start time. So a
    // match read after the opening proves the descriptor is the process's.
    ChildProcess found;
    if (adopt(pid, found) != 0 || found.start_ticks_ != started) return false;
    *this = std::move(found);
    return true;
}

void ChildProcess::kill() const {
    if (fd_ >= 0 && !reaped_) (void)send_signal(fd_, SIGKILL);
}

bool ChildProcess::wait_ended(std::chrono::milliseconds limit) const {
    if (fd_ < 0 || reaped_) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ended{fd_, POLLIN, 0};
        const int woke = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (woke > 0) return true;
        if (woke == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool ChildProcess::reap(std::optional<int>& status) {
    if (fd_ < 0 || reaped_) return true;
    siginfo_t info{};
    int waited;
    do {
        waited = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED | WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0 && info.si_pid == 0) return false;  // still running
    reaped_ = true;
    if (waited == 0) status = wait_status(info);
    // Else ECHILD: reaped by the program already (its status is lost).
    return true;
}

void ChildProcess::stop() {
    if (fd_ < 0) return;
    kill();
    std::optional<int> status;
    if (wait_ended(kKilledEndWait)) (void)reap(status);
    close();
}

void ChildProcess::close() {
    if (fd_ >= 0 && (!identity_.known || ours())) ::close(fd_);
    fd_ = -1;
    pid_ = -1;
    reaped_ = false;
    identity_ = {};
    inode_names_process_ = false;
    start_ticks_ = 0;
}

std::string signal_name(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGILL: return "SIGILL";
        case SIGSYS: return "SIGSYS";
        case SIGKILL: return "SIGKILL";
        case SIGXCPU: return "SIGXCPU";
        case SIGXFSZ: return "SIGXFSZ";
        case SIGTRAP: return "SIGTRAP";
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGPIPE: return "SIGPIPE";
        default: return "signal " + std::to_string(signal);
    }
}

std::string describe_end(int status) {
    if (WIFSIGNALED(status)) return "on " + signal_name(WTERMSIG(status));
    return "with exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace measurement::hdf5
