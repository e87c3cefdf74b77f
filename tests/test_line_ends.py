"""Line ends: a text reads the same whether its lines end in line feeds,
carriage return and line feed pairs, or lone carriage returns, and a text
that mixes them reads as its normalised form. The built texts are longer than
the part of a text read before its format is guessed, so that a long text of
lone carriage returns is read as it stands, cut at them."""

from pathlib import Path

import pytest

from velmora import Measurement

DATA_DIR = Path(__file__).parent / "data"
SHARED = Path(__file__).resolve().parents[2] / "shared" / "testdata"

ROWS = b"7000.5 1.25\n" * 8000
SPEC_SECTIONS = (
    b"#S 1 first\n#L E I0\n" + ROWS + b"#S 2 aborted\n#C no points\n#S 3 last\n#L E I0\n1 2\n# closing\n3 4\n"
)
LONG_HEADER = b"".join(b"# key%05d: value\n" % i for i in range(5000))

TEXTS = {
    "plain table": b"# E I0\n" + ROWS,
    "no line end after the last row": b"# E I0\n" + ROWS + b"1 2",
    "empty lines among and after the rows": b"# E I0\n1 2\n\n\n\n\n\n\n\n\n\n3 4\n" + ROWS + b"\n\n\n",
    "xdi": (DATA_DIR / "cu_metal_rt.xdi").read_bytes().replace(b"\r\n", b"\n") + b"\n" * 70000,
    "spec sections after a preamble": b"#F scans.dat\n#E 1700000000\n#O0 th tth\n" + SPEC_SECTIONS,
    "spec sections without a preamble": SPEC_SECTIONS,
    "spec heading after the rows": b"# E I0\n" + ROWS + b"#S 7 late heading\n",
    # More comment lines and row comments than the reader keeps: the rest
    # are found again in the text.
    "comment lines among the rows": b"# E I0\n1 2\n" + b"# note\n3 4\n" * 5000,
    "row comments": b"# E I0\n" + b"1 2 # c\n" * 9000,
    "end marker and trailer": b"# E I0\n" + ROWS + b"END\ntrailer line\n  %d  \n",
    "header past the part read first": LONG_HEADER + b"# E I0\n" + ROWS,
    "first line longer than the part read first": b"# " + b"x" * 70000 + b"\n" + ROWS,
    "calibration lines first": b"NPTS 3\nDELEND: 1\n" + ROWS,
    "invalid row": b"# E I0\n" + ROWS + b"1 x\n",
    "ragged row": b"# E I0\n" + ROWS + b"1 2 3\n",
    "NUL after the rows": b"# E I0\n" + ROWS + b"\0\n",
    "only line ends": b"\n" * 70000,
}


def normalised(data):
    return data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")


# Each variant of a text of line feeds; the mixed ones keep their line ends
# of both kinds.
VARIANTS = {
    "line feeds": lambda t: t,
    "carriage returns": lambda t: t.replace(b"\n", b"\r"),
    "pairs": lambda t: t.replace(b"\n", b"\r\n"),
    "carriage returns, one line feed": lambda t: t[: len(t) // 2].replace(b"\n", b"\r") + t[len(t) // 2 :],
    "carriage returns, one pair at the end": lambda t: t.replace(b"\n", b"\r") + b"\n",
    "line feeds, one carriage return at the end": lambda t: t + b"\r",
}


def outcome(data):
    try:
        return Measurement(data).document_json()
    except ValueError as error:
        return f"error: {error}"


@pytest.mark.parametrize("variant", list(VARIANTS))
@pytest.mark.parametrize("text", list(TEXTS))
def test_every_line_end_reads_as_the_normalised_text(text, variant):
    data = VARIANTS[variant](TEXTS[text])
    assert outcome(data) == outcome(normalised(data))


def shared_texts():
    """The shared files that are texts (not compressed, no NUL, no HDF5)."""
    if not SHARED.is_dir():
        return []
    names = []
    for path in sorted(SHARED.rglob("*")):
        if not path.is_file() or path.stat().st_size > 4 << 20:
            continue
        start = path.read_bytes()[:4096]
        if start.startswith((b"\x1f\x8b", b"\x89HDF")) or b"\0" in start:
            continue
        names.append(path.relative_to(SHARED).as_posix())
    return names


# The real files of every format, each made longer by empty lines at its end:
# their header rules, profiles and calibrations see the same lines.
@pytest.mark.skipif(not SHARED.is_dir(), reason="shared test data not present")
@pytest.mark.parametrize("name", shared_texts())
def test_real_files_read_alike_with_lone_carriage_returns(name):
    data = normalised((SHARED / name).read_bytes()) + b"\n" * 70000
    assert outcome(data.replace(b"\n", b"\r")) == outcome(data)
