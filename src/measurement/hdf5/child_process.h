// A process this library started, held by a process file descriptor rather
// than by its id. The library is a guest in its caller's program, which may
// ignore SIGCHLD or reap every child itself: a child of ours that ended can
// then be reaped by the program and its id handed to one of the program's
// own children. A signal or a wait by id would then reach that stranger; one
// through the descriptor reaches the process it was opened for, or nothing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "measurement/hdf5/held_descriptor.h"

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
    // (Linux 5.4 and newer): 0 when they do, ENOSYS when the kernel does not
    // know them or a filter refuses them (then no child is started), or the
    // errno value of a passing failure (no descriptor free, no memory). Only
    // the first two answers are kept; a passing failure is asked again.
    static int probe();

    // True while the descriptor is still the one opened for this process:
    // the program may have closed it and opened its own under its number.
    bool ours() const;
    // After `ours()` failed: forgets the number without closing it, then
    // opens a new descriptor for the process when it is still this
    // process's unreaped child, known by its id and the time it started.
    // True when the process is held again.
    bool hold_again();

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
    // A number the program has taken over is forgotten, never closed.
    void close();

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    FileIdentity identity_;
    // Whether the descriptor's inode tells processes apart (Linux 6.9 on);
    // before that every process descriptor shares one inode, and the
    // process one refers to is read from its /proc entry instead.
    bool inode_names_process_ = false;
    // When the process started, in clock ticks since boot (0: unknown).
    std::uint64_t start_ticks_ = 0;
};

// How a process ended, from its wait status, for messages: "SIGSEGV",
// "signal 40".
std::string signal_name(int signal);
// "exit status 3" or "signal SIGKILL".
std::string describe_end(int status);

}  // namespace measurement::hdf5
