#include "measurement/hdf5/descriptor_message.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace measurement::hdf5 {

namespace {

// The most descriptors one message of this system carries.
constexpr int kMaxDescriptors = 4;

}  // namespace

bool send_message(int socket, const void* data, std::size_t size, const int* fds, int count) {
    if (count < 0 || count > kMaxDescriptors) return false;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(header), fds, sizeof(int) * count);
    }
    ssize_t n;
    do {
        n = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

ssize_t receive_message(int socket, void* data, std::size_t size, int* fds, int capacity, int& count, bool wait) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
    iovec part{data, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    ssize_t n;
    for (bool looked_again = false;;) {
        message.msg_controllen = sizeof control;
        message.msg_flags = 0;
        n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
        if (n < 0 && errno == EINTR) continue;
        // A receive that does not wait may find the queue empty and then the
        // peer gone, though the peer sent its message just before it closed:
        // the kernel reports the end with the message still queued. Once
        // the end is seen nothing more can be queued, so a second look is
        // the last word.
        if (n == 0 && !wait && !looked_again) {
            looked_again = true;
            continue;
        }
        break;
    }
    count = 0;
    if (n < 0) return n;
    const bool whole = n == static_cast<ssize_t>(size) && (message.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) == 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t received = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < received; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            if (count < capacity) {
                fds[count++] = fd;
            } else {
                close(fd);
            }
        }
    }
    if (n == 0 || !whole) {
        for (int i = 0; i < count; ++i) close(fds[i]);
        count = 0;
    }
    if (n > 0 && !whole) {
        // The buffer holds the most any message here carries: descriptors
        // cut short are ones this process had no free slot for.
        errno = (message.msg_flags & MSG_CTRUNC) != 0 ? EMFILE : EBADMSG;
        return -1;
    }
    return n;
}

}  // namespace measurement::hdf5
