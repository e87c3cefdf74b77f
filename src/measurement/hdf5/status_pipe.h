// A reader's status pipe, seen from the caller: once the launcher has
// reaped the reader it writes the wait status there (an int) and closes it
// (see launcher_protocol.h).
#pragma once

#include <chrono>
#include <optional>

namespace measurement::hdf5 {

struct PipedStatus {
    std::optional<int> status;  // the reader's wait status, once it has come
    // The pipe closed without one: the launcher died before it could tell.
    bool closed = false;
};

// Waits for the status until `deadline`; neither a status nor `closed` when
// the deadline passed first.
PipedStatus read_piped_status(int pipe, std::chrono::steady_clock::time_point deadline);

}  // namespace measurement::hdf5
