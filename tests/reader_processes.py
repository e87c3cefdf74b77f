"""The reader processes this process has, for checks that none is left behind.

This process may keep one child, the resident reader launcher, and the
launcher may keep its spare readers: each alive and handed no read. Anything
else is a reader left behind: running, unreaped, or handed a read it never
finished.

A process looked at may end, and be reaped, between any two looks and in the
middle of one: its files under /proc then fail to open (FileNotFoundError) or
to read (ProcessLookupError). Such a process is never taken for a spare; at
worst it counts as left for one more look.
"""

import os
import time
from pathlib import Path

# The launcher keeps at most this many spare readers.
SPARES_MAX = 2
# How long a reader whose whole reply is in may take to exit: a read does not
# wait for that.
EXIT_GRACE_SECONDS = 5
# The memory file that carries an image to its reader (one that fits a
# spare's inbox comes without it).
IMAGE_NAME = "velmora-hdf5-image"
# What a process that has ended, or is ending, answers from /proc.
GONE = (FileNotFoundError, ProcessLookupError)


def children_of(pid):
    """The children of all its threads; those seen so far if it ends meanwhile."""
    children = []
    try:
        tasks = list(Path(f"/proc/{pid}/task").iterdir())
    except GONE:
        return children
    for task in tasks:
        try:
            children += [int(child) for child in (task / "children").read_text().split()]
        except GONE:
            continue
    return children


def link_target(path):
    try:
        return os.readlink(path)
    except GONE:
        return ""


def is_spare(pid):
    """A spare still waiting for its read: /dev/null as standard output (a
    reader handed a read has its reply pipe there, and one that is ending has
    no descriptors left at all), no image mapped or open, and still running
    once all that was seen."""
    if link_target(f"/proc/{pid}/fd/1") != "/dev/null":
        return False
    try:
        if IMAGE_NAME in Path(f"/proc/{pid}/maps").read_text():
            return False
        # A descriptor closed since the listing holds no image.
        if any(IMAGE_NAME in link_target(fd) for fd in Path(f"/proc/{pid}/fd").iterdir()):
            return False
        stat = Path(f"/proc/{pid}/stat").read_text()
    except GONE:
        return False
    return stat[stat.rindex(")") + 2] not in "ZXx"


def is_launcher(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().endswith(b"--launcher\0")
    except GONE:
        return False


def readers_left_now():
    """Children of this process but the launcher, and the launcher's own but its spares."""
    left = []
    for child in children_of(os.getpid()):
        if is_launcher(child):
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
