"""Run every suite of `make test` and end on a table of their verdicts.

Usage: run_suites.py MAKE

Each suite is a make target of its own (still usable alone). Its whole output,
build steps included, goes to build/logs/<target>.log; here it shows only the
runner's own summary line(s), or the log's tail when the suite fails. Every
suite runs even when an earlier one failed, so that the table is complete; the
exit status is 1 when any suite failed.
"""

import re
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

LOG_DIR = Path("build/logs")
FAILURE_TAIL_LINES = 80

CTEST_SUMMARY = re.compile(r"^\d+% tests passed(?:, (\d+) tests? failed)? out of (\d+)")
CTEST_TIME = re.compile(r"^Total Test time \(real\)")
# pytest's closing line, e.g. "1203 passed, 4 skipped in 61.02s" (with or
# without the "=" rule around it).
PYTEST_SUMMARY = re.compile(r"^=*\s*((?:\d+ [a-z]+(?:, )?)+) in [\d.]+s\b")
PYTEST_COUNT = re.compile(r"(\d+) ([a-z]+)")
WHEEL_SUMMARY = re.compile(r"^(size|bundled): ")
# One line per fuzzer from tests/fuzz/run_quietly.sh: "NAME: ..." or "NAME: FAILED ...".
FUZZ_SUMMARY = re.compile(r"^(fuzz_\w+): (FAILED\b)?")


@dataclass
class Verdict:
    passed: int = 0
    failed: int = 0
    note: str = ""
    summary: list[str] = field(default_factory=list)


def ctest_verdict(lines):
    verdict = Verdict()
    for line in lines:
        if match := CTEST_SUMMARY.match(line):
            failed, total = int(match.group(1) or 0), int(match.group(2))
            verdict.passed, verdict.failed = total - failed, failed
            verdict.summary.append(line)
        elif CTEST_TIME.match(line):
            verdict.summary.append(line)
    return verdict if verdict.summary else None


def pytest_verdict(lines):
    for line in reversed(lines):
        if match := PYTEST_SUMMARY.match(line):
            counts = {word: int(number) for number, word in PYTEST_COUNT.findall(match.group(1))}
            skipped = counts.get("skipped", 0)
            return Verdict(
                passed=counts.get("passed", 0) + counts.get("xfailed", 0),
                failed=counts.get("failed", 0) + counts.get("error", 0) + counts.get("errors", 0)
                + counts.get("xpassed", 0),
                note=f"{skipped} skipped" if skipped else "",
                summary=[line.strip("= ")],
            )
    return None


def wheel_verdict(lines):
    # One check: the wheel installs into a fresh environment, runs the
    # quickstart there and loads nothing from outside itself and the system.
    summary = [line for line in lines if WHEEL_SUMMARY.match(line)]
    return Verdict(summary=summary) if summary else None


def fuzz_verdict(lines):
    verdict = Verdict()
    for line in lines:
        if match := FUZZ_SUMMARY.match(line):
            if match.group(2):
                verdict.failed += 1
            else:
                verdict.passed += 1
            verdict.summary.append(line)
    return verdict if verdict.summary else None


@dataclass
class Suite:
    title: str
    target: str
    verdict_of: object
    unit: str


SUITES = (
    Suite("C++ tests", "cpp-test", ctest_verdict, "tests"),
    Suite("Python tests", "py-test", pytest_verdict, "tests"),
    Suite("wheel check", "wheel-test", wheel_verdict, "check"),
    Suite("sanitizer tests", "sanitize-test", ctest_verdict, "tests"),
    Suite("fuzzing", "fuzz-short", fuzz_verdict, "fuzzers"),
)


def duration(seconds):
    minutes, seconds = divmod(round(seconds), 60)
    return f"{minutes}m{seconds:02d}s" if minutes else f"{seconds}s"


def run(make, suite):
    log = LOG_DIR / f"{suite.target}.log"
    print(f"== {suite.title}: make {suite.target} (log: {log})", flush=True)
    start = time.monotonic()
    with open(log, "w") as out:
        # close_fds=False keeps make's jobserver descriptors for the sub-make.
        status = subprocess.run([make, "--no-print-directory", suite.target],
                                stdout=out, stderr=subprocess.STDOUT, close_fds=False).returncode
    seconds = time.monotonic() - start
    lines = log.read_text(errors="replace").splitlines()
    verdict = suite.verdict_of(lines)
    if verdict is None:
        # The runner never reported (a build step failed, say): the target's
        # exit status is the one verdict there is.
        verdict = Verdict(passed=int(status == 0), failed=int(status != 0),
                          note="" if status == 0 else "stopped before its runner reported")
    elif suite.verdict_of is wheel_verdict:
        verdict.passed, verdict.failed = int(status == 0), int(status != 0)
    elif status != 0 and verdict.failed == 0:
        verdict.failed = 1
        verdict.note = f"make {suite.target} failed after its runner reported"
    for line in verdict.summary:
        print(f"   {line}")
    if status != 0:
        print(f"   --- last {FAILURE_TAIL_LINES} lines of {log} ---")
        for line in lines[-FAILURE_TAIL_LINES:]:
            print(f"   {line}")
    print(f"   {'ok' if status == 0 else 'FAILED'} in {duration(seconds)}", flush=True)
    return verdict, seconds


def main(make):
    LOG_DIR.mkdir(parents=True, exist_ok=True)
    results = [(suite, *run(make, suite)) for suite in SUITES]
    width = max(len(suite.title) for suite in SUITES)
    print()
    print(f"{'suite':<{width}}  {'passed':>6}  {'failed':>6}  {'time':>7}")
    for suite, verdict, seconds in results:
        row = f"{suite.title:<{width}}  {verdict.passed:>6}  {verdict.failed:>6}  {duration(seconds):>7}"
        note = ", ".join(filter(None, [suite.unit, verdict.note]))
        print(f"{row}  {note}")
    passed = sum(verdict.passed for _, verdict, _ in results)
    failed = sum(verdict.failed for _, verdict, _ in results)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
