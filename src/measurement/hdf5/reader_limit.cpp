#include "measurement/hdf5/reader_limit.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include "measurement/hdf5/launcher_protocol.h"
#include "measurement/hdf5/walk/reader_child.h"

namespace measurement::hdf5 {

namespace {

// "the address-space limit of 1073741824 bytes (RLIMIT_AS)", the value
// when this process's hard limit is below `asked`.
std::string limit_named(const char* what, const char* name, int resource, const char* unit, std::uint64_t asked) {
    rlimit held{};
    if (getrlimit(resource, &held) != 0 || held.rlim_max == RLIM_INFINITY || held.rlim_max >= asked) {
        return std::string("the ") + what + " limit (" + name + ") the reader inherited";
    }
    return std::string("the ") + what + " limit of " + std::to_string(held.rlim_max) + " " + unit + " (" + name + ")";
}

}  // namespace

std::optional<std::string> inherited_limit_failure(int status, std::uint64_t address_space,
                                                   std::uint64_t cpu_seconds) {
    if (!WIFEXITED(status)) return std::nullopt;
    if (WEXITSTATUS(status) == kReaderAddressSpace) {
        // A spare asks for its inbox and outbox on top.
        return limit_named("address-space", "RLIMIT_AS", RLIMIT_AS, "bytes", address_space + 2 * kBoxMaxBytes) +
               " leaves too little room for the image";
    }
    if (WEXITSTATUS(status) == kReaderCpuTime) {
        // Its hard limit is a second past the soft one it is asked for.
        return limit_named("CPU-time", "RLIMIT_CPU", RLIMIT_CPU, "s", cpu_seconds + 1) +
               " leaves too little time for the read";
    }
    return std::nullopt;
}

}  // namespace measurement::hdf5
