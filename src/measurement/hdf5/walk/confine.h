// Least privilege for the reader process, set up before it looks at the image.
#pragma once

#include <linux/filter.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"

namespace measurement::hdf5::confine {

// Sanitizer runtimes reserve terabytes of shadow address space and inspect
// the process at exit; their builds keep only the other walls, and a system
// call a filter forbids fails (EPERM) instead of killing the process.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Gives up every capability for good: the effective, permitted, inheritable
// and ambient sets are emptied, and so is the bounding set when the process
// may change it (then no program it could start would regain any either).
// A reader needs none: lowering its own limits, forking and signalling its
// own children take no privilege. False when a capability is still held.
bool drop_capabilities();

// Why the limits of a read could not be set.
enum class LimitError {
    // The system refused a limit the process may set.
    Refused,
    // The hard CPU-time limit the process inherited leaves it less than
    // kLeastCpuTime of CPU time (see limit_resources).
    CpuTime,
};

// The least CPU time a read is started with, counted from what the process
// has used already to the SIGXCPU of its soft limit (a second below the
// hard one): a hard limit inherited that leaves less fails the read before
// its image is touched.
inline constexpr std::chrono::seconds kLeastCpuTime{1};

// The limits a read runs under.
struct Limits {
    // Soft and hard alike (sanitizer builds set none, and this is what was asked).
    std::uint64_t address_space_bytes = 0;
    // Lower than asked for: the hard limit the process inherited. Then a
    // mapping refused for want of address space is that limit's doing.
    bool address_space_inherited = false;
    // The soft limit (SIGXCPU there); the hard one is a second later
    // (SIGKILL there).
    std::uint64_t cpu_seconds = 0;
};

// Sets the limits of a read: `address_space_bytes` of address space,
// `cpu_seconds` of CPU time, no core dumps and no file written. Without
// privilege a process can lower a hard limit but never raise it, and the
// one it inherited may be lower than asked for (a batch queue's memory
// limit, `ulimit -v` or `-t` in the caller's shell): each limit is then the
// inherited hard one, which only fails the read when it leaves less than
// kLeastCpuTime of CPU time. Whether the image fits the address space is
// the kernel's to say when it is mapped.
base::Result<Limits, LimitError> limit_resources(std::uint64_t address_space_bytes, std::uint64_t cpu_seconds);

// Closes every descriptor but standard input, output and error.
void close_other_descriptors();

// The system call filter of a reader, compiled once: from its installation
// on, the process may only read its image, write its reply, manage its
// memory and exit; any other system call (opening a file, a socket, starting
// a program, code pages, changing its limits or credentials, signalling
// another process) kills it.
struct Filter {
    std::vector<sock_filter> program;
};
// `before_image`: the filter of a spare reader, installed before it is
// given its image, which also lets it receive the image and the reply pipe
// on its socket (standard input), move them onto standard input and output,
// close descriptors, lower its own limits, learn the image's size and add
// the filter of its read (compiled without `before_image`) over this one.
// None of these reaches a file, a socket or a program.
std::optional<Filter> compile_filter(bool before_image = false);

// A filter with the calling process's own id written in (its own id is the
// only one it may signal), made ahead of its installation.
struct OwnFilter {
    std::vector<sock_filter> program;
};
OwnFilter own_filter(const Filter& filter);

// Installs the process's first filter (and for good); the process can gain
// no privilege from then on.
bool install(const Filter& filter);

// Adds `filter` over the one installed, which must allow that (see
// `before_image`); every system call must then pass both. One system call.
bool add(const OwnFilter& filter);

}  // namespace measurement::hdf5::confine
