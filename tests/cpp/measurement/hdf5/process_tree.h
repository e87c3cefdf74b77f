// The process tree as /proc shows it, for the reader tests' checks of which
// reader processes exist. Only the tests include this header.
//
// A process looked at may end, and be reaped, between any two looks and
// in the middle of one: a file of /proc then fails to open (ENOENT) or to
// read (ESRCH), a link fails to resolve. Every helper here answers such a
// failure as "gone" (an empty answer), never with an exception, and the
// callers decide from what they do see.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace measurement::hdf5::testing {

// The whole of a file under /proc, read with plain system calls; nothing
// when it cannot be opened or read to its end.
std::optional<std::string> proc_file(const std::string& path);

// What a link under /proc (exe, fd/N) names; nothing when it cannot be read.
std::optional<std::string> proc_link(const std::string& path);

// The children of process `pid` (all its threads'); none when it has gone.
std::vector<pid_t> children_of(pid_t pid);

// The state letter of process `pid` (R, S, Z, ...); nothing when it has gone.
std::optional<char> state_of(pid_t pid);

// Neither gone nor a zombie (ended, not yet reaped) nor dead at this moment.
bool is_running(pid_t pid);

// The program process `pid` runs, as /proc/<pid>/exe names it; empty when
// it has gone or ended.
std::string executable_of(pid_t pid);

}  // namespace measurement::hdf5::testing
