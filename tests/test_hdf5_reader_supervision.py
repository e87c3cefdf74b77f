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
    except FileNotFoundError:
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
