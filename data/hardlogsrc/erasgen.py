#!/usr/bin/env python3
"""Builds the ERAS data files of the hardware-log analysis from their
readable source (eras.csv):

  erasgen.py SOURCE_CSV UPID_HEADER MSGLOG_TXT OUTPUT_DIR

writes OUTPUT_DIR/erasTreeDB.data (12-byte records), rasCodeASDB.data
(112-byte records) and erasHAPNameDB.data (272-byte records). Every RAS
code the source names must be a record of the message catalog source
MSGLOG_TXT. A bad line stops the build with its file and line number."""

import os
import sys

# The catalog generator's source reader: unit kinds, numbers, errors.
# No byte-code cache is written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "msgsrc"))
from msgcatgen import SourceError, number, rows, unit_kinds  # noqa: E402

TREE_RECORD = 12
RAS_RECORD = 112
HAP_RECORD = 272
RAS_SLOTS = 4
RAS_TEXT = 16
RCB_MAX = 32
HAP_SLOTS = 8
HAP_TEXT = 32


# The error-cause registers each group's quiet counters have rows for
# (first and last register); a bit of a register outside them is never
# counted, so the analysis registers nothing for it.
QUIET_ROWS = {0: (12, 17), 1: (16, 47), 2: (12, 19)}


def catalog_codes(msglog):
    return {fields[0] for _, fields in rows(msglog)}


def optional(text, lo, hi, what):
    return 0 if text == "-" else number(text, lo, hi, what)


def key(f, what):
    group = number(f[1], 0, 2, what)
    level = number(f[2], 0, 3, what)
    reg = number(f[3], 0, 255, what)
    return group, level, reg


def position(text, kinds, what):
    parts = text.split()
    if len(parts) != 6:
        raise SourceError(f"{what}: a position has six bytes: {text!r}")
    out = []
    for p in parts:
        if p in kinds:
            out.append(kinds[p])
        else:
            out.append(number(p, 0, 255, what))
    return bytes(out)


def fixed_text(text, size, what):
    raw = text.encode("ascii")
    if len(raw) > size:
        raise SourceError(f"{what}: {text!r} longer than {size} characters")
    return raw.ljust(size, b"\0")


def build(src, kinds, codes):
    tree, ras, hap = {}, {}, {}
    with open(src, encoding="utf-8") as f:
        for no, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            what = f"{src}:{no}"
            fields = [c.strip() for c in text.split(",")]
            kind = fields[0]
            if kind == "H":
                if len(fields) != 5 + HAP_SLOTS:
                    raise SourceError(f"{what}: H needs {5 + HAP_SLOTS} fields")
                group, level, reg = key(fields, what)
                unit = number(fields[4], 0, 4, what)
                names = b"".join(fixed_text("" if n == "-" else n, HAP_TEXT, what) for n in fields[5:])
                k = bytes([reg, 0xFF, level, group])
                if k in hap:
                    raise SourceError(f"{what}: register given twice")
                hap[k] = k + bytes([unit]) + names + bytes(11)
            elif kind == "T":
                if len(fields) != 11:
                    raise SourceError(f"{what}: T needs 11 fields")
                group, level, reg = key(fields, what)
                bit = number(fields[4], 0, 31, what)
                preg = optional(fields[5], 0, 255, what)
                pbit = optional(fields[6], 0, 31, what)
                creg = optional(fields[7], 0, 255, what)
                if level == 0 and fields[5] != "-":
                    raise SourceError(f"{what}: a level-0 node has no parent")
                if level == 3 and fields[7] != "-":
                    raise SourceError(f"{what}: a level-3 node has no child")
                if level == 3 and not QUIET_ROWS[group][0] <= reg <= QUIET_ROWS[group][1]:
                    lo, hi = QUIET_ROWS[group]
                    raise SourceError(f"{what}: a level-3 register of group {group} lies in {lo} to {hi}")
                cat = number(fields[8], 0, 255, what)
                loc = number(fields[9], 0, 255, what)
                prio = number(fields[10], 0, 255, what)
                k = bytes([reg, bit, level, group])
                if k in tree:
                    raise SourceError(f"{what}: node given twice")
                tree[k] = k + bytes([preg, pbit, creg, 0, cat, loc, group, prio])
            elif kind == "R":
                if len(fields) != 9:
                    raise SourceError(f"{what}: R needs 9 fields")
                group, level, reg = key(fields, what)
                bit = number(fields[4], 0, 31, what)
                pos = position(fields[5], kinds, what) + position(fields[6], kinds, what)
                names = [] if fields[7] == "-" else fields[7].split()
                if len(names) > RAS_SLOTS:
                    raise SourceError(f"{what}: at most {RAS_SLOTS} RAS codes")
                for n in names:
                    if n not in codes:
                        raise SourceError(f"{what}: RAS code {n} is not in the message catalog")
                slots = b"".join(fixed_text(n, RAS_TEXT, what) for n in names)
                slots = slots.ljust(RAS_SLOTS * RAS_TEXT, b"\0")
                rcbs = [] if fields[8] == "-" else [number(r, 0, 254, what) for r in fields[8].split()]
                if len(rcbs) > RCB_MAX:
                    raise SourceError(f"{what}: at most {RCB_MAX} RCB numbers")
                rcb = bytes(rcbs).ljust(RCB_MAX, b"\xff")
                k = bytes([reg, bit, level, group])
                if k in ras:
                    raise SourceError(f"{what}: node given twice")
                ras[k] = k + pos + slots + rcb
            else:
                raise SourceError(f"{what}: unknown line kind {kind!r}")
    for k in ras:
        if k not in tree:
            raise SourceError(f"{src}: RAS codes for a node that is not in the tree: {k.hex()}")
    return tree, ras, hap


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    src, header, msglog, out = argv[1:]
    try:
        tree, ras, hap = build(src, unit_kinds(header), catalog_codes(msglog))
    except (SourceError, OSError, UnicodeError) as e:
        sys.stderr.write(f"erasgen: {e}\n")
        return 1
    assert all(len(r) == TREE_RECORD for r in tree.values())
    assert all(len(r) == RAS_RECORD for r in ras.values())
    assert all(len(r) == HAP_RECORD for r in hap.values())
    os.makedirs(out, exist_ok=True)
    for name, table in (("erasTreeDB.data", tree), ("rasCodeASDB.data", ras), ("erasHAPNameDB.data", hap)):
        tmp = os.path.join(out, name + ".tmp")
        with open(tmp, "wb") as f:
            for k in sorted(table):
                f.write(table[k])
        os.replace(tmp, os.path.join(out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
