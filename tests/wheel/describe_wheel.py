"""Print a wheel's path, its size and the shared libraries bundled into it.

Usage: describe_wheel.py WHEEL
"""

import sys
import zipfile
from pathlib import Path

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


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
