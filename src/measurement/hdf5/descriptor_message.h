// One message with descriptors attached, over a local socket: the way the
// caller, the reader launcher and the readers pass memory files, pipes and
// sockets to each other.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace measurement::hdf5 {

// Sends `size` bytes with `count` descriptors (the sender keeps its copies);
// false unless the whole message went. Never raises SIGPIPE.
bool send_message(int socket, const void* data, std::size_t size, const int* fds, int count);

// Receives one message of exactly `size` bytes into `data` and the
// descriptors it carries into `fds` (close-on-exec); descriptors beyond
// `capacity` are closed. Returns the bytes received (0 at the end of the
// stream, -1 on an error, or with errno EAGAIN when `wait` is false and no
// message is there); a message of any other size has its descriptors
// closed and gives -1 with errno EBADMSG, and one whose descriptors arrived
// cut short, because this process had no free slot for them all, gives -1
// with errno EMFILE (the message itself is used up either way).
ssize_t receive_message(int socket, void* data, std::size_t size, int* fds, int capacity, int& count,
                        bool wait = true);

}  // namespace measurement::hdf5
