#include "measurement/hdf5/walk/reader_child.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>

#include "measurement/hdf5/reply.h"
#include "measurement/hdf5/walk/walk.h"

namespace measurement::hdf5 {

namespace {

// The outbox as far as the reply fits, then standard output, buffered so
// the records go out together; the pipe tells how far the outbox is filled
// (see reply.h).
class OutputSink final : public ReplySink {
public:
    void set_outbox(std::span<std::uint8_t> outbox) { outbox_ = outbox; }

    // The reply is all out and nothing is left for this process to do: it
    // ends here rather than spend time on the library's teardown of the
    // container, whose memory the kernel takes back at once.
    bool finish() override {
        if (!last_told_ && !tell(true)) return false;
        if (!flush()) return false;
        _exit(0);
    }
    bool write(std::span<const std::uint8_t> bytes) override {
        if (bytes.empty()) return true;
        if (!last_told_) {
            const std::size_t fits = std::min(bytes.size(), outbox_.size() - in_outbox_);
            // A reader started for one read has no outbox at all.
            if (fits > 0) std::memcpy(outbox_.data() + in_outbox_, bytes.data(), fits);
            in_outbox_ += fits;
            bytes = bytes.subspan(fits);
            if (bytes.empty()) return in_outbox_ - told_ < kOutboxProgressBytes || tell(false);
            if (!tell(true)) return false;  // the outbox is full: the rest goes on the pipe
        }
        return buffer(bytes);
    }

private:
    // Says how far the outbox is filled; the last count goes out with what
    // follows it, the others at once (nothing is buffered before the last).
    bool tell(bool last) {
        told_ = in_outbox_;
        const std::uint64_t count = in_outbox_ | (last ? kOutboxLastCount : 0);
        std::uint8_t bytes[kOutboxCountBytes];
        std::memcpy(bytes, &count, sizeof bytes);
        if (!last) return write_all(bytes);
        last_told_ = true;
        return buffer(bytes);
    }
    bool buffer(std::span<const std::uint8_t> bytes) {
        // Taken from the heap on first use, whose pages a spare has mapped
        // already, and only as much of it as the reply fills is touched.
        if (buffer_ == nullptr) buffer_ = static_cast<std::uint8_t*>(std::malloc(kReplyBatchBytes));
        if (buffer_ == nullptr || bytes.size() >= kReplyBatchBytes) return flush() && write_all(bytes);
        if (used_ + bytes.size() > kReplyBatchBytes && !flush()) return false;
        std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return true;
    }
    bool flush() {
        const bool ok = write_all({buffer_, used_});
        used_ = 0;
        return ok;
    }
    static bool write_all(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return true;
    }

    std::span<std::uint8_t> outbox_;
    std::size_t in_outbox_ = 0;
    std::size_t told_ = 0;
    bool last_told_ = false;
    // Never freed: the process ends once the reply is out.
    std::uint8_t* buffer_ = nullptr;
    std::size_t used_ = 0;
};

OutputSink out;

// The limits of the read set, or the exit status that says why not.
std::optional<int> set_limits(ReadLimits asked, confine::Limits& limits) {
    auto set = confine::limit_resources(asked.address_space, asked.cpu_seconds);
    if (!set) return set.error() == confine::LimitError::CpuTime ? kReaderCpuTime : kReaderConfinement;
    limits = *set;
    return std::nullopt;
}

// The image on standard input mapped and walked under `limits`;
// `install_filter()` (the filter of the read) runs before the image is read.
template <class InstallFilter>
int read_mapped(const confine::Limits& limits, InstallFilter install_filter) {
    confine::close_other_descriptors();

    const off_t end = lseek(STDIN_FILENO, 0, SEEK_END);
    if (end < 0) return kReaderImage;
    const auto size = static_cast<std::size_t>(end);
    const std::uint8_t* image = nullptr;
    if (size > 0) {
        // The walk reads most of the image: its pages are mapped in one call
        // rather than one fault at a time.
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, STDIN_FILENO, 0);
        if (mapped == MAP_FAILED) {
            // The address space in use and the image together pass the limit
            // inherited: no read of this image can fit under it.
            return errno == ENOMEM && limits.address_space_inherited ? kReaderAddressSpace : kReaderImage;
        }
        image = static_cast<const std::uint8_t*>(mapped);
    }
    if (!install_filter()) return kReaderConfinement;

    const bool sent = walk_container({image, size}, out);
    return sent ? 0 : kReaderReplyLost;
}

}  // namespace

int read_image(ReadLimits asked, const confine::Filter& filter) {
    confine::Limits limits;
    if (const auto failed = set_limits(asked, limits)) return *failed;
    return read_mapped(limits, [&filter] { return confine::install(filter); });
}

int read_image_confined(ReadLimits asked, std::optional<std::span<const std::uint8_t>> inbox,
                        std::span<std::uint8_t> outbox, const confine::OwnFilter& read_filter) {
    // An image in the inbox is in the address space already.
    confine::Limits limits;
    if (const auto failed = set_limits(asked, limits)) return *failed;
    out.set_outbox(outbox);
    const auto add_filter = [&read_filter] { return confine::add(read_filter); };
    if (!inbox) return read_mapped(limits, add_filter);
    // Standard input is still the spare's socket, which has nothing more to say.
    close(STDIN_FILENO);
    confine::close_other_descriptors();
    if (!add_filter()) return kReaderConfinement;
    return walk_container(*inbox, out) ? 0 : kReaderReplyLost;
}

}  // namespace measurement::hdf5
