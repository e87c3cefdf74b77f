#include "measurement/hdf5/status_pipe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace measurement::hdf5 {

// Waits with poll for the time left until the deadline, gathering the int across partial reads.
PipedStatus read_piped_status(int pipe, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    std::size_t got = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{pipe, POLLIN, 0};
        // A deadline already passed gives a zero timeout: one check without waiting.
        const int woke = poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (woke < 0 && errno == EINTR) continue;
        // A timeout or poll failure returns neither status nor closed.
        if (woke <= 0) return {};
        const ssize_t n = ::read(pipe, reinterpret_cast<char*>(&status) + got, sizeof status - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file before all four bytes, or a read error, counts as closed; any partial status
        // is dropped.
        if (n <= 0) return {std::nullopt, true};
        got += static_cast<std::size_t>(n);
        if (got == sizeof status) return {status, false};
    }
}

}  // namespace measurement::hdf5
