// A process this library started, held by a process file descriptor rather
// than by its id. The library is a guest in its caller's program, which may
// ignore SIGCHLD or reap every child itself: a child of ours that ended can
// then be reaped by the program and its id handed to one of the program's
// own children. A signal or a wait by id would then reach that stranger; one
// through the descriptor reaches the process it was opened for, or nothing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace measurement::hdf5 {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    // Lets go of the descriptor only: stopping the process is its owner's call.
    ~ChildProcess();

    // Takes `pid`, a child this process has just started and not waited for.
    // Returns 0, or the errno value when no descriptor can be had: ESRCH when
    // the child has already ended and been reaped by somebody else.
    static int adopt(pid_t pid, ChildProcess& out);

    // Whether process descriptors work here, to open, signal and wait on
    // (Linux 5.4 and newer; asked once). Without them no child is started.
    static bool supported();

    bool valid() const { return fd_ >= 0; }
    // For messages to the launcher and for tests; never signalled.
    pid_t pid() const { return pid_; }
    // The descriptor, readable once the process has ended (for poll).
    int fd() const { return fd_; }

    // Sends SIGKILL, unless it has ended already.
    void kill() const;
    // Waits until the process has ended, at most `limit`; true when it has.
    bool wait_ended(std::chrono::milliseconds limit) const;
    // Reaps the process if it has ended, without waiting. True once it has
    // ended: `status` then holds its wait status, unless somebody else
    // reaped it first (the program ignores SIGCHLD or reaps all children).
    bool reap(std::optional<int>& status);
    // Kills, waits for and reaps the process, then lets go of it.
    void stop();
    // Lets go of the descriptor (after the process ended, or to leave it be).
    void close();

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// How a process ended, from its wait status, for messages: "SIGSEGV",
// "signal 40".
std::string signal_name(int signal);
// "exit status 3" or "signal SIGKILL".
std::string describe_end(int status);

}  // namespace measurement::hdf5
