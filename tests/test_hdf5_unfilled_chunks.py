"""The same bytes give the same outcome. A stored chunk that yields fewer
bytes than its chunk holds (a changed filter id, filter mask or chunk
dimension, a shortened compressed stream), fewer than its decoder goes on to
read, or parameters its decoder cannot follow, makes the read fail, the same
way every time, instead of showing whatever memory the reader held."""

import gzip
import io
import json
import struct
import zlib

import numpy as np
import pytest

from conftest import SHARED_DATA_DIR
from velmora import Measurement

h5py = pytest.importorskip("h5py")

DAMAGED_DIR = SHARED_DATA_DIR.parent / "hdf5-damaged"
# Each read is a reader process of its own, which has read nothing before.
READS = 4
SHORT_CHUNK = "chunk decodes to fewer bytes than the chunk size"

CHUNK = 64
COUNTS = 1000 + 7 * np.arange(4 * CHUNK, dtype="<i4")


def outcomes(data):
    """The distinct outcomes of READS reads of the same bytes."""
    seen = set()
    for _ in range(READS):
        try:
            seen.add(("document", Measurement(data).document_json()))
        except ValueError as error:
            seen.add(("ValueError", str(error)))
    return seen


@pytest.mark.parametrize("name", ["unfilled_filter_id_changed", "unfilled_chunk_dimension_doubled"])
def test_shared_containers_with_unfilled_chunks_fail_one_way(name):
    path = DAMAGED_DIR / f"{name}.h5.gz"
    if not path.exists():
        pytest.skip("shared test data not available")
    seen = outcomes(gzip.decompress(path.read_bytes()))
    assert len(seen) == 1, seen
    [(kind, text)] = seen
    assert kind == "ValueError"
    assert text.startswith("HDF5 /entry/") and text.endswith(SHORT_CHUNK), text


# --- containers written here, then damaged in their first stored chunk -------

# Each filter by the call that adds it to a dataset's pipeline, in the order
# the pipeline encodes. n-bit (which h5py names by its id alone) has nothing
# to pack at the type's full precision and passes its bytes on.
FILTERS = {
    "shuffle": lambda creation: creation.set_shuffle(),
    "deflate": lambda creation: creation.set_deflate(4),
    "nbit": lambda creation: creation.set_filter(h5py.h5z.FILTER_NBIT),
    "scaleoffset": lambda creation: creation.set_scaleoffset(h5py.h5z.SO_INT, 0),
    "fletcher32": lambda creation: creation.set_fletcher32(),
}


def container(filters):
    """A container with one chunked dataset of COUNTS through `filters`: its
    bytes, and where the dataset's first chunk is stored."""
    buffer = io.BytesIO()
    with h5py.File(buffer, "w", libver="earliest") as f:
        f["scan/energy"] = np.linspace(7000.0, 7100.0, len(COUNTS))
        creation = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        creation.set_chunk((CHUNK,))
        for name in filters:
            FILTERS[name](creation)
        space = h5py.h5s.create_simple((len(COUNTS),))
        made = h5py.h5d.create(f["scan"].id, b"counts", h5py.h5t.STD_I32LE, space, dcpl=creation)
        made.write(h5py.h5s.ALL, h5py.h5s.ALL, COUNTS)
        first = made.get_chunk_info(0)
    return bytearray(buffer.getvalue()), first


def chunk_key(data, first):
    """Where the chunk index (a version-1 B-tree, without checksums) keeps
    the first chunk's stored size and filter mask."""
    key = struct.pack("<IIQQQ", first.size, first.filter_mask, 0, 0, first.byte_offset)
    at = data.find(key)
    assert at >= 0 and data.find(key, at + 1) < 0
    return at


def skip_second_filter(data, first):
    struct.pack_into("<I", data, chunk_key(data, first) + 4, 0b10)


def shorter_stream(data, first):
    """Replaces the chunk's compressed stream with one of half a chunk."""
    stream = zlib.compress(bytes(COUNTS.itemsize * CHUNK // 2))
    assert len(stream) <= first.size
    data[first.byte_offset : first.byte_offset + len(stream)] = stream


def cut_short(data, first):
    """Keeps a third of the chunk's stored bytes."""
    struct.pack_into("<I", data, chunk_key(data, first), first.size // 3)


def cut_to_two_bytes(data, first):
    """Keeps less than a checksum."""
    struct.pack_into("<I", data, chunk_key(data, first), 2)


def nbit_parameters(data, *changed):
    """Rewrites the n-bit parameters of a 4-byte integer: a count of eight,
    the nothing-to-pack flag, values per chunk, class (1: a number), size,
    order, precision and offset."""
    parameters = struct.pack("<8I", 8, 1, CHUNK, 1, 4, 0, 32, 0)
    at = data.find(parameters)
    assert at >= 0 and data.find(parameters, at + 1) < 0
    data[at : at + len(parameters)] = struct.pack("<8I", *changed)


def packed_to_12_bits_and_cut_short(data, first):
    """Each value takes 12 bits, which the stored bytes hold; a third is kept."""
    nbit_parameters(data, 8, 0, CHUNK, 1, 4, 0, 12, 0)
    assert first.size // 3 < 12 * CHUNK // 8
    cut_short(data, first)


def packed_as_an_array(data, first):
    """Class 2 (an array), whose element class 0 the decoder knows nothing
    of: it decodes nothing and hands back its zeroed buffer."""
    nbit_parameters(data, 8, 0, CHUNK, 2, 4, 0, 32, 0)


@pytest.mark.parametrize(
    ("filters", "damage"),
    [
        pytest.param(("shuffle", "deflate"), skip_second_filter, id="deflate-skipped-by-filter-mask"),
        pytest.param(("deflate",), shorter_stream, id="deflate-stream-short"),
        pytest.param(("shuffle", "deflate"), shorter_stream, id="shuffled-deflate-stream-short"),
        pytest.param(("nbit", "deflate"), shorter_stream, id="nothing-to-pack-after-short-deflate"),
        pytest.param(("nbit",), packed_to_12_bits_and_cut_short, id="nbit-stream-cut-short"),
        pytest.param(("nbit",), packed_as_an_array, id="nbit-parameters-not-of-a-number"),
        pytest.param(("scaleoffset",), cut_short, id="scale-offset-stream-cut-short"),
        pytest.param(("fletcher32",), cut_to_two_bytes, id="shorter-than-fletcher32-checksum"),
    ],
)
def test_a_chunk_the_file_does_not_fill_fails_one_way(filters, damage):
    data, first = container(filters)
    columns = json.loads(Measurement(bytes(data)).document_json())["scans"][0]["columns"]
    assert [c["values"] for c in columns if c["name"] == "counts"] == [COUNTS.tolist()]
    damage(data, first)
    seen = outcomes(bytes(data))
    assert len(seen) == 1, seen
    [(kind, text)] = seen
    assert kind == "ValueError", text[:300]
    assert text.startswith("HDF5 /scan/counts: "), text
