// What a descriptor the library keeps between calls referred to when the
// library opened it. The program the library runs in may close any of its
// descriptors (daemonizing code closes every one it does not know) and open
// its own under the same numbers; a kept number is used, closed or waited on
// only while it still refers to the object the library opened, and is
// otherwise forgotten, leaving the program's object alone.
#pragma once

#include <sys/types.h>

namespace measurement::hdf5 {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

// The identity of the open file `fd` names now; unknown when it names none.
// Async-signal-safe (one fstat), so a forked child may call it.
FileIdentity identify(int fd);

// True while `fd` names the same open file as when `identity` was taken.
bool still_names(int fd, const FileIdentity& identity);

// Closes `fd` when it still names `identity`'s file; either way sets it to -1.
void close_if_still(int& fd, const FileIdentity& identity);

}  // namespace measurement::hdf5
