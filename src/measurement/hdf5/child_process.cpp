#include "measurement/hdf5/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, false);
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
    out.fd_ = fd;
    out.pid_ = pid;
    out.reaped_ = false;
    return 0;
}

bool ChildProcess::supported() {
    // Opened for this very process, which is nobody's child here: a kernel
    // that waits by descriptor says so (Linux 5.4 on), an older one does not
    // know the kind of id.
    static const bool works = [] {
        const int fd = open_descriptor(getpid());
        if (fd < 0) return false;
        siginfo_t info{};
        const int waited = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
        const bool known = waited == 0 || errno == ECHILD;
        ::close(fd);
        return known;
    }();
    return works;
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
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pid_ = -1;
    reaped_ = false;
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
