#include "measurement/hdf5/spawn_quiet.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

namespace measurement::hdf5 {

namespace {

// Why no helper is started where process descriptors are missing.
constexpr const char* kNoProcessDescriptors =
    "this system has no process file descriptors (Linux 5.4 or newer is needed to read HDF5)";

// Two descriptors taken before a child is started and given back just
// before its process descriptor is opened: that descriptor and the reading
// of the child's start time then find free slots even when the program is
// at its limit, so that no child is started that could not be held. The
// first is /dev/null, which the child's standard error (and output) are
// made from, so that the child, a copy of this process's descriptor table
// until it starts the program, needs no free slot either.
class HeldSlots {
public:
    HeldSlots() {
        null_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_ < 0 || (spare_ = fcntl(null_, F_DUPFD_CLOEXEC, 0)) < 0) error_ = errno;
    }
    ~HeldSlots() { release(); }
    HeldSlots(const HeldSlots&) = delete;
    HeldSlots& operator=(const HeldSlots&) = delete;
    int error() const { return error_; }
    int null() const { return null_; }
    void release() {
        if (null_ >= 0) close(null_);
        if (spare_ >= 0) close(spare_);
        null_ = spare_ = -1;
    }

private:
    int null_ = -1;
    int spare_ = -1;
    int error_ = 0;
};

}  // namespace

int spawn_quiet(const std::string& executable, char* const argv[], int in, int out, ChildProcess& child) {
    // Without process descriptors a child could only be supervised by its id.
    if (const int probed = ChildProcess::probe(); probed != 0) return probed;
    HeldSlots slots;
    if (slots.error() != 0) return slots.error();
    char* const envp[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : slots.null(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, slots.null(), STDERR_FILENO);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Its own process group: a terminal's Ctrl-C reaches only the caller.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return error;
    // Held by its descriptor at once: only in the moment since it started
    // can it have ended and been reaped by somebody else.
    slots.release();
    return ChildProcess::adopt(pid, child);
}

std::string spawn_failure(int error) {
    if (error == ENOSYS) return kNoProcessDescriptors;
    if (error == ESRCH) return kEndedEarly;
    return std::strerror(error);
}

}  // namespace measurement::hdf5
