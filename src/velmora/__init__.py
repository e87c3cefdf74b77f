"""velmora: XAFS spectrum processing and measurement file reading."""

from velmora import _core
from velmora._core import *  # noqa: F401,F403
from velmora._core import __version__

__all__ = [name for name in dir(_core) if not name.startswith("_")] + ["__version__"]
