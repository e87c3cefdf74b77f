"""velmora: XAFS spectrum processing and measurement file reading."""

from velmora import _core
from velmora._core import *  # noqa: F401,F403
from velmora._core import __version__

# The public names of the extension module, in its registration order.
__all__ = [name for name in vars(_core) if not name.startswith("_")] + ["__version__"]
