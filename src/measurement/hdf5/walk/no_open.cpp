// The reader process has no file system. The HDF5 library's in-memory
// driver still opens the image's name once, to make sure no file of that
// name exists; these definitions take the place of the C library's for the
// whole reader, so that check (or any other open) fails without a system
// call, and the system call filter never sees a path.
#include <cerrno>

extern "C" {

int open(const char*, int, ...) {
    errno = ENOENT;
    return -1;
}

int open64(const char*, int, ...) {
    errno = ENOENT;
    return -1;
}

int openat(int, const char*, int, ...) {
    errno = ENOENT;
    return -1;
}

int openat64(int, const char*, int, ...) {
    errno = ENOENT;
    return -1;
}

}
