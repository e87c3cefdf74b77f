"""The HDF5 fuzz triage tells the library's faults from velmora's by frame."""

import importlib.util
from pathlib import Path

import pytest

_spec = importlib.util.spec_from_file_location(
    "triage_hdf5", Path(__file__).parent / "fuzz" / "triage_hdf5.py")
triage = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(triage)


def report(*frames):
    lines = ["==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011"]
    lines += [f"    #{i} 0x55d0c0ffee{i:02x} in {frame}" for i, frame in enumerate(frames)]
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("frames, innermost, library", [
    # Static library, symbols only: the frame names the harness, not libhdf5.
    (["__asan_memcpy (fuzz_hdf5+0x1c2d3e)", "H5F__super_read (fuzz_hdf5+0x2a1b3c)",
      "H5F_open (fuzz_hdf5+0x2a0000)"], "H5F__super_read (fuzz_hdf5+0x2a1b3c)", True),
    (["H5Oget_info_by_name3 (fuzz_hdf5+0x3b0000)"], "H5Oget_info_by_name3 (fuzz_hdf5+0x3b0000)", True),
    (["H5_init_library (fuzz_hdf5+0x100)"], "H5_init_library (fuzz_hdf5+0x100)", True),
    (["H5open (fuzz_hdf5+0x100)"], "H5open (fuzz_hdf5+0x100)", True),
    # With debug information the source file tells it as well.
    (["H5T__conv_vlen /deps/hdf5-1.14.5/src/H5Tconv.c:3261:17"],
     "H5T__conv_vlen /deps/hdf5-1.14.5/src/H5Tconv.c:3261:17", True),
    # The szip decoder, reached through the library's filter.
    (["aec_decode (fuzz_hdf5+0x4c0000)", "H5Z__filter_szip (fuzz_hdf5+0x4b0000)"],
     "aec_decode (fuzz_hdf5+0x4c0000)", True),
    # A timeout stopped in code without a symbol: the next frame decides.
    (["(fuzz_hdf5+0x2bb52f) (BuildId: 7752870d)", "H5VL_blob_get (fuzz_hdf5+0x47279e)"],
     "H5VL_blob_get (fuzz_hdf5+0x47279e)", True),
    # A shared build of the library.
    (["H5C__load_entry (/usr/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x5c1d2)"],
     "H5C__load_entry (/usr/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x5c1d2)", True),
    # velmora's own frames, also below the C library's copy routines and above
    # a library call, are ours.
    (["memcpy (/lib/x86_64-linux-gnu/libc.so.6+0x9e6c0)",
      "measurement::hdf5::read_dataset(long) /src/measurement/hdf5/access.cpp:210:9",
      "H5Dread (fuzz_hdf5+0x200000)"],
     "measurement::hdf5::read_dataset(long) /src/measurement/hdf5/access.cpp:210:9", False),
    (["measurement::hdf5::(anonymous namespace)::H5Visit(long, char const*) (fuzz_hdf5+0x9000)"],
     "measurement::hdf5::(anonymous namespace)::H5Visit(long, char const*) (fuzz_hdf5+0x9000)", False),
    (["LLVMFuzzerTestOneInput /src/tests/fuzz/fuzz_hdf5.cpp:20:5"],
     "LLVMFuzzerTestOneInput /src/tests/fuzz/fuzz_hdf5.cpp:20:5", False),
])
def test_innermost_frame_and_its_owner(frames, innermost, library):
    frame = triage.innermost_frame(report(*frames))
    assert frame == innermost
    assert triage.in_library(frame) is library


def test_report_without_frames_has_no_innermost_frame():
    assert triage.innermost_frame("==1==ERROR: libFuzzer: timeout after 10 seconds\n") is None
