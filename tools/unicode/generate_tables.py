#!/usr/bin/env python3
"""Generates src/measurement/util/unicode_tables.h from the Unicode Character Database.

The readers need four properties per code point and the full lower-case
mapping; they are packed into one 16-bit value per code point and stored as a
three-stage table (identical blocks shared), so a lookup is three array reads
and no allocation.

Input: the UCD text files as Debian's unicode-data package installs them
(/usr/share/unicode). The tables are pinned to Unicode 15.0.0; another version
is refused unless --version says so. The output depends on nothing but the
input files, so running the script twice gives the same bytes.

    python3 tools/unicode/generate_tables.py [--ucd DIR] [--output FILE]
"""

from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

CODE_POINTS = 0x110000
EXPECTED_VERSION = "15.0.0"

# Bits of a code point's value; the lower-case mapping index sits above them.
ALPHABETIC = 1
PRINTABLE = 2
CASED = 4
CASE_IGNORABLE = 8
LOWER_SHIFT = 4
LOWER_LIMIT = 1 << (16 - LOWER_SHIFT)

REPO = Path(__file__).resolve().parents[2]
DEFAULT_OUTPUT = REPO / "src" / "measurement" / "util" / "unicode_tables.h"


def ucd_lines(path: Path):
    """Yields the semicolon-separated fields of each data line, comments stripped."""
    with path.open(encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text: str) -> range:
    first, _, last = text.partition("..")
    return range(int(first, 16), int(last or first, 16) + 1)


def file_version(path: Path) -> str:
    with path.open(encoding="utf-8") as f:
        match = re.match(r"# \S+-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not match:
        sys.exit(f"{path}: no version in the first line")
    return match.group(1)


def read_unicode_data(path: Path):
    """General category (unlisted code points are Cn) and simple lower case."""
    category = ["Cn"] * CODE_POINTS
    lower: dict[int, list[int]] = {}
    range_start = None
    for fields in ucd_lines(path):
        cp, name, gc = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = cp
            continue
        if name.endswith(", Last>"):
            for c in range(range_start, cp + 1):
                category[c] = gc
            range_start = None
            continue
        category[cp] = gc
        if fields[13]:
            lower[cp] = [int(fields[13], 16)]
    return category, lower


def read_binary_properties(path: Path, names: set[str]) -> dict[str, bytearray]:
    props = {name: bytearray(CODE_POINTS) for name in names}
    for fields in ucd_lines(path):
        if fields[1] in props:
            for c in code_range(fields[0]):
                props[fields[1]][c] = 1
    return props


def read_full_lower(path: Path) -> dict[int, list[int]]:
    """Unconditional lower-case mappings of SpecialCasing.txt.

    Conditional entries (Final_Sigma, language-specific ones) are left out:
    the only one that applies without a language, final sigma, is decided by
    the code from the cased and case-ignorable bits.
    """
    full = {}
    for fields in ucd_lines(path):
        # code; lower; title; upper; [condition_list;]
        if len(fields) > 4 and fields[4]:
            continue
        full[int(fields[0], 16)] = [int(c, 16) for c in fields[1].split()]
    return full


def code_point_values(ucd: Path):
    category, lower = read_unicode_data(ucd / "UnicodeData.txt")
    lower.update(read_full_lower(ucd / "SpecialCasing.txt"))
    derived = read_binary_properties(
        ucd / "DerivedCoreProperties.txt", {"Alphabetic", "Grapheme_Extend", "Cased", "Case_Ignorable"}
    )

    deltas: dict[int, int] = {}
    expansions: dict[tuple[int, ...], int] = {}
    mapping_of: dict[int, tuple[str, object]] = {}
    for cp in sorted(lower):
        target = lower[cp]
        if target == [cp]:
            continue
        if len(target) == 1:
            deltas.setdefault(target[0] - cp, len(deltas))
            mapping_of[cp] = ("delta", target[0] - cp)
        else:
            expansions.setdefault(tuple(target), len(expansions))
            mapping_of[cp] = ("expansion", tuple(target))
    # Index 0 is "maps to itself"; deltas follow in order of first use, then expansions.
    delta_list = [0] + sorted(deltas, key=deltas.get)
    expansion_list = sorted(expansions, key=expansions.get)
    if len(delta_list) + len(expansion_list) > LOWER_LIMIT:
        sys.exit("too many distinct lower-case mappings for the value layout")

    values = [0] * CODE_POINTS
    for cp in range(CODE_POINTS):
        gc = category[cp]
        if 0x20 <= cp < 0x7F:
            printable = True  # U+0020 is the one separator a message shows as it is
        else:
            printable = cp >= 0xA0 and gc[0] not in "CZ" and not derived["Grapheme_Extend"][cp]
        value = (
            (ALPHABETIC if derived["Alphabetic"][cp] else 0)
            | (PRINTABLE if printable else 0)
            | (CASED if derived["Cased"][cp] else 0)
            | (CASE_IGNORABLE if derived["Case_Ignorable"][cp] else 0)
        )
        kind = mapping_of.get(cp)
        if kind is not None:
            if kind[0] == "delta":
                index = delta_list.index(kind[1])
            else:
                index = len(delta_list) + expansion_list.index(kind[1])
            value |= index << LOWER_SHIFT
        values[cp] = value
    return values, delta_list, expansion_list


def split_blocks(values: list[int], shift: int):
    """Shares identical blocks of 2**shift entries: (index per block, blocks)."""
    size = 1 << shift
    seen: dict[tuple[int, ...], int] = {}
    index = []
    for start in range(0, len(values), size):
        block = tuple(values[start : start + size])
        index.append(seen.setdefault(block, len(seen)))
    return index, [v for block in seen for v in block]


def element_bytes(values) -> int:
    top = max(values)
    return 1 if top < 0x100 else 2 if top < 0x10000 else 4


def build_stages(values: list[int]):
    """The smallest three-stage split of `values` (below the limit)."""
    last = max(cp for cp, v in enumerate(values) if v)
    best = None
    for shift3 in range(2, 9):
        for shift2 in range(2, 9):
            span = 1 << (shift2 + shift3)
            limit = (last // span + 1) * span
            index3, stage3 = split_blocks(values[:limit], shift3)
            stage1, stage2 = split_blocks(index3, shift2)
            size = sum(len(s) * element_bytes(s) for s in (stage1, stage2, stage3))
            if best is None or size < best[0]:
                best = (size, limit, shift2, shift3, stage1, stage2, stage3)
    return best


C_TYPES = {1: "std::uint8_t", 2: "std::uint16_t", 4: "std::uint32_t"}


def c_array(name: str, values, per_line: int = 16, c_type: str | None = None) -> str:
    c_type = c_type or C_TYPES[element_bytes(values)]
    width = max(len(str(v)) for v in values)
    rows = []
    for start in range(0, len(values), per_line):
        rows.append("    " + ", ".join(str(v).rjust(width) for v in values[start : start + per_line]) + ",")
    return f"inline constexpr {c_type} {name}[] = {{\n" + "\n".join(rows) + "\n};\n"


def utf8_literal(code_points) -> str:
    return '"' + "".join(f"\\x{b:02X}" for cp in code_points for b in chr(cp).encode("utf-8")) + '"'


def render(version: str, values, delta_list, expansion_list) -> str:
    size, limit, shift2, shift3, stage1, stage2, stage3 = build_stages(values)
    expansions = ",\n".join(
        f"    {utf8_literal(e)},  // {' '.join(f'U+{c:04X}' for c in e)}" for e in expansion_list
    )
    return f"""\
// Generated by tools/unicode/generate_tables.py from the Unicode Character
// Database {version}; do not edit. Included by unicode.cpp alone.
//
// Every code point below kLimit has a 16-bit value, found in three stages:
//   kStage3[(kStage2[(kStage1[c >> (kShift2 + kShift3)] << kShift2)
//                    + ((c >> kShift3) & kMask2)] << kShift3) + (c & kMask3)]
// Code points from kLimit up have the value 0. The low bits are properties,
// the bits from kLowerShift up index the lower-case mapping: 0 maps to itself,
// below kLowerExpansionFirst a delta of kLowerDelta, from there a string of
// kLowerExpansion. Data: {size} bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace measurement::util::unicode_tables {{

inline constexpr std::string_view kUnicodeVersion = "{version}";

inline constexpr std::uint16_t kAlphabetic = {ALPHABETIC};     // Alphabetic
inline constexpr std::uint16_t kPrintable = {PRINTABLE};      // not C*, not Z* but U+0020, not Grapheme_Extend
inline constexpr std::uint16_t kCased = {CASED};          // Cased
inline constexpr std::uint16_t kCaseIgnorable = {CASE_IGNORABLE};  // Case_Ignorable
inline constexpr unsigned kLowerShift = {LOWER_SHIFT};

inline constexpr char32_t kLimit = 0x{limit:X};
inline constexpr unsigned kShift2 = {shift2};
inline constexpr unsigned kShift3 = {shift3};
inline constexpr char32_t kMask2 = {(1 << shift2) - 1};
inline constexpr char32_t kMask3 = {(1 << shift3) - 1};

{c_array("kStage1", stage1)}
{c_array("kStage2", stage2)}
{c_array("kStage3", stage3)}
{c_array("kLowerDelta", delta_list, c_type="std::int32_t")}
inline constexpr std::uint16_t kLowerExpansionFirst = {len(delta_list)};
inline constexpr std::string_view kLowerExpansion[] = {{
{expansions}
}};

}}  // namespace measurement::util::unicode_tables
"""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ucd", type=Path, default=Path("/usr/share/unicode"),
                        help="directory of UnicodeData.txt and friends (Debian: unicode-data)")
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT)
    parser.add_argument("--version", default=EXPECTED_VERSION, help="Unicode version the files must have")
    args = parser.parse_args()

    missing = [n for n in ("UnicodeData.txt", "DerivedCoreProperties.txt", "SpecialCasing.txt")
               if not (args.ucd / n).is_file()]
    if missing:
        sys.exit(f"{args.ucd}: missing {', '.join(missing)} (install Debian's unicode-data)")
    versions = {file_version(args.ucd / n) for n in ("DerivedCoreProperties.txt", "SpecialCasing.txt")}
    if versions != {args.version}:
        sys.exit(f"{args.ucd}: Unicode {', '.join(sorted(versions))}, expected {args.version}")

    values, delta_list, expansion_list = code_point_values(args.ucd)
    text = render(args.version, values, delta_list, expansion_list)
    args.output.write_text(text, encoding="utf-8")
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
