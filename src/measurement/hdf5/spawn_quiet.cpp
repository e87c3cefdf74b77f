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

}  // namespace

int spawn_quiet(const std::string& executable, char* const argv[], int in, int out, ChildProcess& child) {
    // Without process descriptors a child could only be supervised by its id.
    if (!ChildProcess::supported()) return ENOSYS;
    char* const envp[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
    return ChildProcess::adopt(pid, child);
}

std::string spawn_failure(int error) {
    if (error == ENOSYS) return kNoProcessDescriptors;
    if (error == ESRCH) return kEndedEarly;
    return std::strerror(error);
}

}  // namespace measurement::hdf5
