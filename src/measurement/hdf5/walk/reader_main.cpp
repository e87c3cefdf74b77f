// The HDF5 reader program, in one of two roles.
//
//   velmora-hdf5-reader ADDRESS_SPACE CPU_SECONDS
//     reads one container: the image on standard input (a sealed memory
//     file), the reply to standard output, within the two limits.
//   velmora-hdf5-reader --launcher
//     stays resident for one caller, connected by a socket on standard
//     input, and forks the readers the caller hands its images to (see
//     launcher.h); it never looks at an image itself.
//
// Both give up every capability first (the launcher's spares then never
// hold one), and prepare the library and compile the system call filters
// before any image is at hand.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "measurement/hdf5/walk/confine.h"
#include "measurement/hdf5/walk/launcher.h"
#include "measurement/hdf5/walk/reader_child.h"
#include "measurement/hdf5/walk/spare.h"
#include "measurement/hdf5/walk/walk.h"

namespace {

bool number(const char* text, std::uint64_t& value) {
    const std::string_view digits(text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

// In sanitizer builds: the leak check at exit stops the process with
// system calls the filter forbids, and it has nothing to add to a process
// that exits right after its one read.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
    using namespace measurement::hdf5;
    if (!confine::drop_capabilities()) return kReaderConfinement;
    const bool launcher = argc == 2 && std::strcmp(argv[1], "--launcher") == 0;
    std::uint64_t address_space = 0;
    std::uint64_t cpu_seconds = 0;
    if (!launcher && (argc != 3 || !number(argv[1], address_space) || !number(argv[2], cpu_seconds))) {
        return kReaderUsage;
    }
    if (!prepare_library()) return kReaderConfinement;
    auto read_filter = confine::compile_filter(false);
    if (!read_filter) return kReaderConfinement;
    if (!launcher) return read_image({address_space, cpu_seconds}, *read_filter);
    auto before_image = confine::compile_filter(true);
    if (!before_image) return kReaderConfinement;
    return run_launcher(SpareFilters{std::move(*before_image), std::move(*read_filter)});
}
