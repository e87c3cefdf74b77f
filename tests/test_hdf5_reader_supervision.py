"""The HDF5 reader machinery as a guest in someone else's program: it signals
and waits only on processes it started, even when the program reaps every
child itself, and its launcher ends with the interpreter that started it,
whatever processes that interpreter forked."""

import json
import os
import shutil
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

from conftest import DATA_DIR

CONTAINER = DATA_DIR / "bmm_2022-06-09_training_set.hdf5"

# Finds this interpreter's launcher (the child started with --launcher) and
# the launcher's children, its spare readers.
PROCESSES = textwrap.dedent("""
    import os, time
    from pathlib import Path

    def children_of(pid):
        found = []
        for task in Path(f"/proc/{pid}/task").iterdir():
            found += [int(child) for child in (task / "children").read_text().split()]
        return found

    def launcher():
        for child in children_of(os.getpid()):
            if Path(f"/proc/{child}/cmdline").read_bytes().endswith(b"--launcher\\0"):
                return child
        raise AssertionError("no launcher")
""")


def running(pid):
    """Alive and not a zombie (an orphan's last state until its new parent reaps it)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):  # gone, or reaped while read
        return False
    return stat[stat.rindex(")") + 2] != "Z"


# The launcher dies and the program reaps it: by ignoring SIGCHLD, or with a
# reaper of its own that waits for any child. Its id then goes to the
# program's next child (set through the PID namespace's last id), which the
# next read must leave running.
REUSED_ID = PROCESSES + textwrap.dedent("""
    import json, signal, subprocess, sys
    import velmora

    data = open(sys.argv[2], "rb").read()
    expected = velmora.Measurement(data).document_json()
    old = launcher()
    if sys.argv[1] == "ignore":
        signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    else:
        def reap_all(signum, frame):
            try:
                while os.waitpid(-1, os.WNOHANG)[0] > 0:
                    pass
            except ChildProcessError:
                pass
        signal.signal(signal.SIGCHLD, reap_all)
    # Its readers end with it; until they are reaped too, its id is still
    # their process group's. Then this program is all the namespace holds.
    os.kill(old, signal.SIGKILL)
    deadline = time.monotonic() + 10
    while [entry for entry in os.listdir("/proc") if entry.isdigit()] != [str(os.getpid())]:
        assert time.monotonic() < deadline, "the program did not reap the launcher"
        time.sleep(0.001)
    # The kernel may take a moment to give the id back.
    while True:
        Path("/proc/sys/kernel/ns_last_pid").write_text(str(old - 1))
        stranger = subprocess.Popen(["sleep", "60"])
        if stranger.pid == old:
            break
        stranger.kill()
        assert time.monotonic() < deadline, "the launcher's id was not given out again"
        time.sleep(0.01)
    assert velmora.Measurement(data).document_json() == expected
    assert launcher() != old
    time.sleep(0.2)
    try:
        stat = Path(f"/proc/{old}/stat").read_text()
        seen = {"state": stat[stat.rindex(")") + 2], "cmdline": Path(f"/proc/{old}/cmdline").read_text()}
    except FileNotFoundError:
        seen = {"state": "gone", "cmdline": ""}
    print(json.dumps(seen))
    stranger.kill()
""")


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("unshare") is None,
                    reason="needs root and unshare for a private PID namespace")
@pytest.mark.parametrize("reaping", ["ignore", "reaper"])
def test_a_launcher_reaped_by_the_program_is_replaced_and_its_reused_id_left_alone(reaping):
    run = subprocess.run(
        ["unshare", "--pid", "--fork", "--mount-proc", sys.executable, "-c", REUSED_ID, reaping, str(CONTAINER)],
        capture_output=True, text=True, timeout=120)
    if run.returncode != 0 and "unshare failed" in run.stderr:
        pytest.skip(f"no private PID namespace here: {run.stderr.strip()}")
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout)
    assert seen["state"] in ("R", "S"), seen
    assert seen["cmdline"].startswith("sleep\0"), seen


# A program that read HDF5 forks a child that only sleeps, then exits.
FORKED_SLEEPER = PROCESSES + textwrap.dedent("""
    import json, sys
    import velmora

    velmora.Measurement(open(sys.argv[1], "rb").read())
    spawned = launcher()
    deadline = time.monotonic() + 10
    while len(children_of(spawned)) < 2 and time.monotonic() < deadline:
        time.sleep(0.001)
    spares = children_of(spawned)
    child = os.fork()
    if child == 0:
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        time.sleep(60)
        os._exit(0)
    print(json.dumps({"launcher": spawned, "spares": spares, "child": child}), flush=True)
""")


def test_the_launcher_ends_with_its_interpreter_while_a_forked_child_lives_on():
    run = subprocess.run([sys.executable, "-c", FORKED_SLEEPER, str(CONTAINER)], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout)
    try:
        assert len(seen["spares"]) >= 2, seen
        readers = [seen["launcher"], *seen["spares"]]
        deadline = time.monotonic() + 2
        while any(running(pid) for pid in readers) and time.monotonic() < deadline:
            time.sleep(0.01)
        assert [pid for pid in readers if running(pid)] == []
        assert running(seen["child"])
    finally:
        try:
            os.kill(seen["child"], 9)
        except ProcessLookupError:
            pass


# The program closes every descriptor above standard error after its first
# read, as daemonizing code does, and opens its own in their place: a socket
# pair and descriptors of three children of its own, or six plain files. The
# next read must leave them as they were and take no longer than a first read.
CLOSED_DESCRIPTORS = PROCESSES + textwrap.dedent("""
    import json, resource, signal, socket, subprocess, sys, tempfile
    import velmora

    data = open(sys.argv[2], "rb").read()
    started = time.monotonic()
    expected = velmora.Measurement(data).document_json()
    first_read = time.monotonic() - started
    old = launcher()
    os.closerange(3, resource.getrlimit(resource.RLIMIT_NOFILE)[0])

    ours = {}
    sleepers = []
    if sys.argv[1] == "children":
        pair = socket.socketpair()
        for _ in range(3):
            sleeper = subprocess.Popen(["sleep", "60"])
            sleepers.append((sleeper, os.pidfd_open(sleeper.pid)))
    else:
        folder = tempfile.mkdtemp()
        for i in range(6):
            path = f"{folder}/file{i}"
            Path(path).write_text(f"contents of file {i}")
            ours[os.open(path, os.O_RDONLY)] = path
    held = {}
    for fd in [fd for fd in map(int, os.listdir("/proc/self/fd")) if fd > 2]:
        try:
            held[fd] = os.readlink(f"/proc/self/fd/{fd}")
        except FileNotFoundError:  # the listing's own
            pass
    stats = {fd: (os.fstat(fd).st_dev, os.fstat(fd).st_ino) for fd in held}

    started = time.monotonic()
    again = velmora.Measurement(data).document_json()
    seen = {"same_document": again == expected, "first_read": first_read,
            "read_after_closing": time.monotonic() - started, "new_launcher": launcher() != old}
    seen["descriptors_kept"] = all(
        os.readlink(f"/proc/self/fd/{fd}") == target and (os.fstat(fd).st_dev, os.fstat(fd).st_ino) == stats[fd]
        for fd, target in held.items())
    seen["files_read_back"] = all(os.pread(fd, 100, 0).decode() == Path(path).read_text()
                                  for fd, path in ours.items())
    if sleepers:
        pair[0].sendall(b"ping")
        pair[1].setblocking(False)
        seen["pair_carries_only_ours"] = pair[1].recv(100) == b"ping"
        try:
            seen["pair_carries_only_ours"] &= pair[1].recv(100) == b""
        except BlockingIOError:
            pass
        seen["children_running"] = all(sleeper.poll() is None and os.waitid(os.P_PIDFD, pidfd, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None
                                        for sleeper, pidfd in sleepers)
        for sleeper, _ in sleepers:
            sleeper.kill()
            sleeper.wait()
    print(json.dumps(seen))
""")


@pytest.mark.parametrize("layout", ["children", "files"])
def test_descriptors_the_program_closed_and_reused_are_left_alone(layout):
    run = subprocess.run([sys.executable, "-c", CLOSED_DESCRIPTORS, layout, str(CONTAINER)], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout)
    assert seen["same_document"] and seen["new_launcher"] and seen["descriptors_kept"], seen
    assert seen["files_read_back"], seen
    if layout == "children":
        assert seen["children_running"] and seen["pair_carries_only_ours"], seen
    # A read that used the program's socket would wait out the launcher's
    # answer time (10 s); a read that starts afresh costs a first read.
    assert seen["read_after_closing"] < max(3 * seen["first_read"], 2.0), seen


# The first read happens with only `free` descriptors left below the
# process's limit. It may fail, but saying that descriptors ran out; once
# they are released, the next read in the same process works, and no child
# is left unreaped.
SHORT_OF_DESCRIPTORS = PROCESSES + textwrap.dedent("""
    import errno, json, resource, sys
    import velmora

    free = int(sys.argv[1])
    data = open(sys.argv[2], "rb").read()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(soft, 256), hard))
    fillers = []
    try:
        while True:
            fillers.append(os.open(os.devnull, os.O_RDONLY))
    except OSError as error:
        assert error.errno == errno.EMFILE
    for _ in range(free):
        os.close(fillers.pop())
    seen = {}
    try:
        velmora.Measurement(data)
        seen["first"] = "read"
    except ValueError as error:
        seen["first"] = str(error)
    for fd in fillers:
        os.close(fd)
    time.sleep(0.05)
    seen["zombies"] = [pid for pid in children_of(os.getpid())
                       if Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"]
    seen["again"] = velmora.Measurement(data).document_json() is not None
    print(json.dumps(seen))
""")


def test_a_passing_shortage_of_descriptors_is_reported_and_forgotten():
    runs = {free: subprocess.Popen([sys.executable, "-c", SHORT_OF_DESCRIPTORS, str(free), str(CONTAINER)],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for free in range(0, 16)}
    outcomes = {}
    for free, run in runs.items():
        out, err = run.communicate(timeout=120)
        assert run.returncode == 0, (free, err)
        outcomes[free] = json.loads(out)
    for free, seen in outcomes.items():
        assert seen["again"] and seen["zombies"] == [], (free, seen)
        if seen["first"] != "read":
            assert "Too many open files" in seen["first"], (free, seen)
    # Somewhere in this range the launcher's offer is the first thing cut
    # short; with more free, a whole read fits.
    assert any("offer arrived without" in seen["first"] for seen in outcomes.values()), outcomes
    assert outcomes[15]["first"] == "read", outcomes[15]


# The launcher is killed from outside (the out-of-memory killer, an
# administrator) and the program reads again at once.
KILLED_LAUNCHER = PROCESSES + textwrap.dedent("""
    import json, signal, sys
    import velmora

    data = open(sys.argv[1], "rb").read()
    expected = velmora.Measurement(data).document_json()
    failures = []
    for _ in range(100):
        # A read the launcher died under may still have finished; the next
        # read then starts the launcher afresh.
        running = [child for child in children_of(os.getpid())
                   if Path(f"/proc/{child}/cmdline").read_bytes().endswith(b"--launcher\\0")]
        for pid in running:
            os.kill(pid, signal.SIGKILL)
        try:
            if velmora.Measurement(data).document_json() != expected:
                failures.append("another document")
        except ValueError as error:
            failures.append(str(error))
    print(json.dumps(failures))
""")


def test_every_read_right_after_the_launcher_was_killed_succeeds():
    run = subprocess.run([sys.executable, "-c", KILLED_LAUNCHER, str(CONTAINER)], capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout) == []
