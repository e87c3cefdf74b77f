"""The measurement entry through velmora.Measurement: input and gzip limits,
damaged gzip members, text decodings, NUL bytes, the Larix UTF-8 rule, and the
order of the file-level notes."""

import gzip
import json
import zlib

import pytest

import velmora

from conftest import SHARED_DATA_DIR

pytestmark = pytest.mark.skipif(not hasattr(velmora, "Measurement"), reason="Measurement class not built")

LIMIT = 1 << 28
LEGACY_NOTE = "Decoded legacy text as Shift-JIS; original bytes are unchanged."
GZIP_NOTE = "Source was gzip-compressed."
TRAILING = (
    "Invalid gzip container: trailing data or additional gzip members; supply one measurement per container"
)
UNKNOWN_ENCODING = "Unknown binary format or text encoding; expected UTF-8 or valid Shift-JIS"
NUL = "Unrecognized binary file (NUL bytes in text)"

# A small XTUNES record: it reads fully today, so the entry's notes show.
XTUNES = "DataFileName=C:\\data\\cu.dat\ncomment=試料\nXi Plot\t1\nk chi\n2.0 0.01\n"


def document(data):
    return json.loads(velmora.Measurement(data).document_json())


def error(data):
    with pytest.raises(ValueError) as failure:
        velmora.Measurement(data)
    return str(failure.value)


def gzip_zeros(count):
    """A gzip member of `count` zero bytes, built without holding them all."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = bytes(1 << 20)
    parts = []
    while count > len(block):
        parts.append(deflate.compress(block))
        count -= len(block)
    parts.append(deflate.compress(block[:count]))
    parts.append(deflate.flush())
    return b"".join(parts)


def test_limits_are_inclusive():
    assert error(bytes(LIMIT + 1)) == "Measurement exceeds the 256 MiB input limit"
    assert error(bytes(LIMIT)) != "Measurement exceeds the 256 MiB input limit"
    assert error(gzip_zeros(LIMIT)) == NUL  # decompressed in full, then found to be binary
    assert error(gzip_zeros(LIMIT + 1)) == "Measurement exceeds the 256 MiB gzip expansion limit"


def damaged(change):
    member = bytearray(gzip.compress(b"8979.0 0.10\n8980.0 0.12\n", mtime=0))
    change(member)
    return bytes(member)


def flip(index, mask=0xFF):
    def change(member):
        member[index] ^= mask

    return change


@pytest.mark.parametrize(
    "data, message",
    [
        (gzip.compress(b"a\n") + gzip.compress(b"b\n"), TRAILING),
        (gzip.compress(b"a\n") + b"\0", TRAILING),
        (gzip.compress(gzip.compress(b"a\n")), "Nested gzip containers are unsupported"),
        (gzip.compress(b"8979.0 0.10\n")[:-3], "Invalid gzip container: truncated gzip member"),
        (b"\x1f\x8b", "Invalid gzip container: truncated gzip member"),
        (damaged(flip(-8)), "Invalid gzip container: incorrect data check"),
        (damaged(flip(-4, 0x01)), "Invalid gzip container: incorrect length check"),
        (damaged(flip(2, 0x0F)), "Invalid gzip container: unknown compression method"),
        (damaged(flip(3, 0xE0)), "Invalid gzip container: unknown header flags set"),
    ],
    ids=["two members", "member and zero byte", "nested", "truncated", "magic only", "bad crc",
         "wrong length", "bad method", "bad flags"],
)
def test_gzip_failures(data, message):
    assert error(data) == message


def test_single_1f_byte_is_text():
    with pytest.raises(ValueError) as failure:
        velmora.Measurement(b"\x1f")
    assert "gzip" not in str(failure.value)


@pytest.mark.parametrize(
    "data, message",
    [
        ("ab".encode("utf-16-le"), NUL),  # ASCII UTF-16 without its mark is UTF-8 full of NULs
        (b"\xff\xfe" + "ab".encode("utf-16-le") + b"c", UNKNOWN_ENCODING),  # mark plus odd length
        (b"\xff\xfe\x00\xd8a\x00", UNKNOWN_ENCODING),  # unpaired surrogate
        (b"\xef\xbb\xbfabc\xc3", UNKNOWN_ENCODING),  # UTF-8 mark before invalid UTF-8
        (b"abc\xa0", UNKNOWN_ENCODING),  # neither UTF-8 nor Shift_JIS
        (b"abc\x81", UNKNOWN_ENCODING),  # Shift_JIS lead byte at the end
        ("##LARIX: 1.0\n# あ\n".encode("cp932"), "Larix session text must use UTF-8"),
        (b"# energy\x00mu\n", NUL),
    ],
    ids=["utf16 without mark", "odd utf16", "unpaired surrogate", "utf8 mark", "bad byte", "lead at end",
         "larix legacy", "nul"],
)
def test_text_failures(data, message):
    assert error(data) == message


@pytest.mark.parametrize(
    "data, notes",
    [
        (XTUNES.encode(), []),
        (XTUNES.encode("cp932"), [LEGACY_NOTE]),
        (gzip.compress(XTUNES.encode("cp932")), [LEGACY_NOTE, GZIP_NOTE]),
        (gzip.compress(XTUNES.encode()), [GZIP_NOTE]),
        (XTUNES.encode("utf-16"), [LEGACY_NOTE]),  # with its mark
        (b"\xfe\xff" + XTUNES.replace("\n", "\r\n").encode("utf-16-be"), [LEGACY_NOTE]),
        (b"\xef\xbb\xbf\xef\xbb\xbf" + XTUNES.encode(), []),
    ],
    ids=["utf8", "shift_jis", "gzip shift_jis", "gzip utf8", "utf16le", "utf16be crlf", "two marks"],
)
def test_notes_follow_the_reader(data, notes):
    doc = document(data)
    assert doc["warnings"] == notes
    assert json.loads(doc["scans"][0]["metadata"]["ordered_parameters"]) == [["", "comment", "試料"]]


@pytest.mark.skipif(not SHARED_DATA_DIR.exists(), reason="shared test data not present")
def test_gzip_wrapped_file_reads_as_the_file_itself():
    plain = (SHARED_DATA_DIR / "x15b" / "x15b.dat").read_bytes()
    try:
        direct = document(plain)
    except ValueError as failure:
        assert error(gzip.compress(plain)) == str(failure)
        return
    wrapped = document(gzip.compress(plain))
    assert wrapped["warnings"] == direct["warnings"] + [GZIP_NOTE]
    wrapped["warnings"] = direct["warnings"]
    assert wrapped == direct
