"""Print a wheel's path, its size and the shared libraries bundled into it.

Exits non-zero if the wheel holds a library velmora must not carry (see
forbidden_libraries.py).

Usage: describe_wheel.py WHEEL
"""

import sys
import zipfile
from pathlib import Path

from forbidden_libraries import forbidden

MIB = 1024 * 1024


def main(wheel):
    wheel = Path(wheel)
    with zipfile.ZipFile(wheel) as archive:
        entries = archive.infolist()
    unpacked = sum(entry.file_size for entry in entries)
    bundled = sorted(
        (Path(entry.filename).name, entry.file_size)
        for entry in entries
        if Path(entry.filename).parent.name.endswith(".libs")
    )
    print(f"wheel:    {wheel.resolve()}")
    print(f"size:     {wheel.stat().st_size / MIB:.1f} MiB ({unpacked / MIB:.1f} MiB unpacked)")
    print(f"bundled:  {len(bundled)} libraries")
    for name, size in bundled:
        print(f"  {size / MIB:6.2f} MiB  {name}")
    found = forbidden(entry.filename for entry in entries)
    if found:
        print("libraries the wheel must not carry:\n  "
              + "\n  ".join(f"{name} ({what})" for what, name in found), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
