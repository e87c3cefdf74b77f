/*
 * Copies an image into a new memory file, then seals its size and contents so every holder sees
 * the written bytes.
 */
#include "measurement/hdf5/image_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace measurement::hdf5 {

bool write_at_start(int file, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // pwrite from the running offset resumes a short write.
        const ssize_t n = ::pwrite(file, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes would loop forever; it is reported as EIO.
            if (n == 0) errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

int sealed_image_file(std::span<const std::uint8_t> image) {
    const int file = memfd_create("velmora-hdf5-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0) return -1;
    if (!write_at_start(file, image) ||
        fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) < 0) {
        // Saved because close may change errno.
        const int error = errno;
        ::close(file);
        errno = error;
        return -1;
    }
    return file;
}

}  // namespace measurement::hdf5
