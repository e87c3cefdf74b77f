import velmora


def test_version():
    assert velmora.__version__ == "0.2.7"
