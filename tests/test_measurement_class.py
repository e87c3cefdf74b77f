"""Measurement: reading a file's bytes into a document, and its JSON form."""

import json

import pytest

from velmora import Measurement


@pytest.mark.parametrize("value", [bytearray(b"1 2\n"), memoryview(b"1 2\n"), "1 2\n", None, 5])
def test_constructor_takes_bytes_only(value):
    with pytest.raises(TypeError, match="is not an instance of 'bytes'") as caught:
        Measurement(value)
    assert caught.value.__notes__ == ["while processing 'bytes'"]


def test_constructor_argument_by_keyword_and_count():
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'bytes'"):
        Measurement()
    with pytest.raises(TypeError, match="got an unexpected keyword argument 'data'"):
        Measurement(data=b"")
    with pytest.raises(ValueError):
        Measurement(bytes=b"")


def test_unreadable_bytes_raise_value_error():
    with pytest.raises(ValueError):
        Measurement(b"")
