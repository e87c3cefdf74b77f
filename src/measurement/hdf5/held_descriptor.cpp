/*
 * Records a descriptor's device and inode with fstat, and closes a kept number only while it still
 * names that same file.
 */
#include "measurement/hdf5/held_descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

namespace measurement::hdf5 {

FileIdentity identify(int fd) {
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) return {};
    return {status.st_dev, status.st_ino, true};
}

bool still_names(int fd, const FileIdentity& identity) {
    // An identity never taken matches nothing, not even another unknown one.
    if (!identity.known) return false;
    const FileIdentity now = identify(fd);
    return now.known && now.device == identity.device && now.inode == identity.inode;
}

void close_if_still(int& fd, const FileIdentity& identity) {
    if (fd >= 0 && still_names(fd, identity)) ::close(fd);
    fd = -1;
}

}  // namespace measurement::hdf5
