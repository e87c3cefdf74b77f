"""The reader processes this process has, for checks that none is left behind.

This process may keep one child, the resident reader launcher, and the
launcher may keep its spare readers: each alive and handed no read. Anything
else is a reader left behind: running, unreaped, or handed a read it never
finished.
"""

import os
import time
from pathlib import Path

# The launcher keeps at most this many spare readers.
SPARES_MAX = 2
# How long a reader whose whole reply is in may take to exit: a read does not
# wait for that.
EXIT_GRACE_SECONDS = 5


def children_of(pid):
    children = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        children += [int(child) for child in (task / "children").read_text().split()]
    return children


def is_spare(pid):
    """Alive, and handed no read: no image mapped or open, and no reply pipe as
    standard output (a spare's is /dev/null; an image that fits its inbox comes
    without a descriptor)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
        if stat[stat.rindex(")") + 2] == "Z" or "velmora-hdf5-image" in Path(f"/proc/{pid}/maps").read_text():
            return False
        if os.readlink(f"/proc/{pid}/fd/1").startswith("pipe:"):
            return False
        return not any("velmora-hdf5-image" in os.readlink(fd) for fd in Path(f"/proc/{pid}/fd").iterdir())
    except FileNotFoundError:  # it ended while looked at
        return False


def readers_left_now():
    """Children of this process but the launcher, and the launcher's own but its spares."""
    left = []
    for child in children_of(os.getpid()):
        if Path(f"/proc/{child}/cmdline").read_bytes().endswith(b"--launcher\0"):
            readers = children_of(child)
            if len(readers) > SPARES_MAX or not all(is_spare(pid) for pid in readers):
                left += readers
        else:
            left.append(child)
    return left


def readers_left():
    """The same, once a reader that sent its whole reply has had its moment to exit."""
    deadline = time.monotonic() + EXIT_GRACE_SECONDS
    while (left := readers_left_now()) and time.monotonic() < deadline:
        time.sleep(0.002)
    return left
