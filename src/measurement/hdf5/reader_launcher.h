// The caller's handle on its resident reader launcher (see
// walk/launcher.h): started on first use, kept for the life of the process,
// started again when it has died or when the process is a fork of the one
// that started it. Shared by all threads; a request holds its lock only
// while the image is handed to a reader.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "measurement/hdf5/launcher_protocol.h"
#include "measurement/model/read_error.h"

namespace measurement::hdf5 {

// A reader that has its image: its process id, and the read end of the pipe
// its wait status comes through once the launcher has reaped it (the
// caller closes it).
struct LaunchedReader {
    pid_t pid = -1;
    int status = -1;
};

class ReaderLauncher {
public:
    // The one launcher of this process.
    static ReaderLauncher& instance();

    // Hands the image and the write end of the reply pipe (the caller keeps
    // its copies) to a reader of `executable`'s launcher: the spare it has
    // ready, or a fresh one.
    ReadResult<LaunchedReader> start(const std::string& executable, int image, int reply,
                                     std::uint64_t address_space, std::uint64_t cpu_seconds);

    // Kills a reader that is still running; its status follows as usual.
    void stop(pid_t reader);

    // The launcher's process id, or -1 when none is running (for tests).
    pid_t pid();

private:
    ReaderLauncher() = default;
    bool connect(const std::string& executable, int& error);
    void discard();
    bool launcher_ended();
    bool request(LaunchKind kind, std::int64_t reader);

    std::mutex mutex_;
    pid_t owner_ = -1;     // the process that started the launcher
    pid_t launcher_ = -1;
    int socket_ = -1;
    // An offer was asked for and has not been received yet: each request
    // but `Stop` is answered by exactly one offer.
    bool offer_pending_ = false;
    std::string executable_;
};

}  // namespace measurement::hdf5
