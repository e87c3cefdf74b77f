// The caller's handle on its resident reader launcher (see
// walk/launcher.h): started on first use, kept for the life of the process,
// started again when it has died or when the process is a fork of the one
// that started it. Shared by all threads; a request holds its lock only
// while the launcher forks the reader.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "measurement/model/read_error.h"

namespace measurement::hdf5 {

class ReaderLauncher {
public:
    // The one launcher of this process.
    static ReaderLauncher& instance();

    // Has `executable`'s launcher start a reader on the image and the write
    // ends of the reply and status pipes (the caller keeps its copies).
    ReadResult<pid_t> start(const std::string& executable, int image, int reply, int status,
                            std::uint64_t address_space, std::uint64_t cpu_seconds);

    // Kills a reader that is still running; its status follows as usual.
    void stop(pid_t reader);

    // The launcher's process id, or -1 when none is running (for tests).
    pid_t pid();

private:
    ReaderLauncher() = default;
    bool connect(const std::string& executable, int& error);
    void discard();

    std::mutex mutex_;
    pid_t owner_ = -1;     // the process that started the launcher
    pid_t launcher_ = -1;
    int socket_ = -1;
    std::string executable_;
};

}  // namespace measurement::hdf5
