// The HDF5 reader process. Started by the caller with the image on standard
// input (a sealed memory file), a pipe on standard output and two limits as
// arguments: its address space in bytes and its CPU time in seconds. It
// confines itself before it looks at the image, writes the reply and exits.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "measurement/hdf5/walk/confine.h"
#include "measurement/hdf5/walk/walk.h"

namespace {

// Exit statuses the caller reports as they are; a finished read exits 0.
constexpr int kUsage = 2;
constexpr int kConfinement = 3;
constexpr int kImage = 4;
constexpr int kReplyLost = 5;

// Standard output, buffered so small records go out together.
class OutputSink final : public measurement::hdf5::ReplySink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() >= sizeof buffer_) return flush() && write_all(bytes);
        if (used_ + bytes.size() > sizeof buffer_ && !flush()) return false;
        std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return true;
    }
    bool flush() {
        const bool ok = write_all({buffer_, used_});
        used_ = 0;
        return ok;
    }

private:
    static bool write_all(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return true;
    }

    std::uint8_t buffer_[std::size_t{1} << 16];
    std::size_t used_ = 0;
};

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
    std::uint64_t address_space = 0;
    std::uint64_t cpu_seconds = 0;
    if (argc != 3 || !number(argv[1], address_space) || !number(argv[2], cpu_seconds)) return kUsage;
    if (!measurement::hdf5::confine::limit_resources(address_space, cpu_seconds)) return kConfinement;
    measurement::hdf5::confine::close_other_descriptors();

    struct stat image_status {};
    if (fstat(STDIN_FILENO, &image_status) != 0 || image_status.st_size < 0) return kImage;
    const auto size = static_cast<std::size_t>(image_status.st_size);
    const std::uint8_t* image = nullptr;
    if (size > 0) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
        if (mapped == MAP_FAILED) return kImage;
        image = static_cast<const std::uint8_t*>(mapped);
    }
    if (!measurement::hdf5::prepare_library()) return kConfinement;
    if (!measurement::hdf5::confine::forbid_system_calls()) return kConfinement;

    static OutputSink out;
    const bool sent = measurement::hdf5::walk_container({image, size}, out) && out.flush();
    return sent ? 0 : kReplyLost;
}
