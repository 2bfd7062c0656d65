#!/usr/bin/env python3
"""Builds the message catalogs MsgLog.msg, MsgNpr.msg and MsgSns.msg from
their readable sources (MsgLog.txt, MsgNpr.txt, MsgSns.txt).

  msgcatgen.py SOURCE_DIR UPID_HEADER OUTPUT_DIR

UPID_HEADER is the header that defines the unit kinds (UPID_* = n); the
sources name unit kinds by those names without the prefix. A bad line stops
the build with its file and line number."""

import os
import re
import struct
import sys

LOG_RECORD = 344
NPR_RECORD = 112
SNS_RECORD = 16


class SourceError(Exception):
    pass


def unit_kinds(header):
    kinds = {}
    with open(header, encoding="utf-8") as f:
        for m in re.finditer(r"\bUPID_([A-Z0-9_]+)\s*=\s*(\d+)", f.read()):
            kinds[m.group(1)] = int(m.group(2))
    if not kinds:
        raise SourceError(f"{header}: no UPID_ values")
    return kinds


def rows(path):
    with open(path, encoding="utf-8") as f:
        for no, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            yield no, [c.strip() for c in text.split("|")]


def number(text, lo, hi, what):
    try:
        v = int(text, 0)
    except ValueError:
        raise SourceError(f"{what}: not a number: {text!r}")
    if not lo <= v <= hi:
        raise SourceError(f"{what}: {v} outside {lo} to {hi}")
    return v


def numbers(text, n, lo, hi, what):
    parts = text.split()
    if len(parts) != n:
        raise SourceError(f"{what}: expected {n} values, got {len(parts)}")
    return [number(p, lo, hi, what) for p in parts]


def kind(text, kinds, what):
    if text == "-":
        return 0
    if text in kinds:
        return kinds[text]
    if re.fullmatch(r"(0x[0-9a-fA-F]+|\d+)", text):
        return number(text, 0, 255, what)
    raise SourceError(f"{what}: unknown unit kind {text!r}")


def fixed_text(text, size, what):
    data = text.encode("utf-8")
    if len(data) > size - 1:
        raise SourceError(f"{what}: longer than {size - 1} bytes: {text!r}")
    return data.ljust(size, b"\0")


def check_format(fmt, what):
    # Name formats get six integers: only integer conversions are allowed.
    for m in re.finditer(r"%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|l|ll)?(.)", fmt):
        if m.group(1) not in "diuxXoc%":
            raise SourceError(f"{what}: conversion %{m.group(1)} takes no integer")
    if len(re.findall(r"%[^%]", fmt.replace("%%", ""))) > 6:
        raise SourceError(f"{what}: more than six conversions")


def build_log(path, kinds):
    out = bytearray()
    for no, f in rows(path):
        where = f"{path}:{no}"
        if len(f) != 12:
            raise SourceError(f"{where}: expected 12 fields, got {len(f)}")
        ras = "" if f[0] == "-" else f[0]
        code = f[1].split(":")
        if len(code) != 3:
            raise SourceError(f"{where}: error code must be detect_module:module_id:fault_code")
        dm = number(code[0], 0, 255, where)
        mid = number(code[1], 0, 255, where)
        fault = number(code[2], 0, 0xFFFF, where)
        if (f[0] == "-") != (dm == 0xFF):
            raise SourceError(f"{where}: a message-only record has RAS code '-' and detect_module 0xFF")
        sel = numbers(f[2], 4, 0, 255, where)
        units = f[3].split()
        if len(units) != 4:
            raise SourceError(f"{where}: expected four unit kinds")
        code1, code2, fru1, fru2 = (kind(u, kinds, where) for u in units)
        mask = number(f[4], 0, (1 << 64) - 1, where)
        quiet = f[5].split()
        if len(quiet) != 4:
            raise SourceError(f"{where}: quiet counting needs RAS code, count, period, flag")
        qcount = number(quiet[1], 0, 0xFFFFFFFF, where)
        qperiod = number(quiet[2], 0, 0xFFFFFFFF, where)
        qflag = number(quiet[3], 0, 255, where)
        severity = number(f[6], 0, 255, where)
        level = number(f[7], 0, 0xFFFF, where)
        esc = numbers(f[8], 5, 0, 0xFFFF, where)
        leds = numbers(f[9], 2, 0, 255, where)
        flags = numbers(f[10], 2, 0, 255, where)
        message = fixed_text(f[11], 256, where)
        data = struct.pack("<4B4x16sQIIBBH5HBBBB6x", code1, code2, fru1, fru2,
                           fixed_text(quiet[0], 16, where), mask, qcount, qperiod, qflag, severity, level,
                           *esc, leds[0], leds[1], flags[0], flags[1]) + message
        assert len(data) == 320
        rec = fixed_text(ras, 17, where)[:16] + struct.pack("<BBH4B", dm, mid, fault, *sel) + data
        assert len(rec) == LOG_RECORD
        out += rec
    return out


def build_npr(path, kinds):
    out = bytearray()
    for no, f in rows(path):
        where = f"{path}:{no}"
        if len(f) != 3:
            raise SourceError(f"{where}: expected 3 fields, got {len(f)}")
        check_format(f[1], where)
        check_format(f[2], where)
        rec = bytes([kind(f[0], kinds, where)]) + bytes(15) + fixed_text(f[1], 32, where) + fixed_text(f[2], 64, where)
        assert len(rec) == NPR_RECORD
        out += rec
    return out


INSTANCE = {"chassis": 0, "node": 1}
RULE = {"chassis": 0, "even": 1, "odd": 2, "same": 3}


def build_sns(path, kinds):
    out = bytearray()
    for no, f in rows(path):
        where = f"{path}:{no}"
        if len(f) != 8:
            raise SourceError(f"{where}: expected 8 fields, got {len(f)}")
        if f[3] not in INSTANCE or f[7] not in RULE:
            raise SourceError(f"{where}: instance is chassis or node, rule chassis, even, odd or same")
        inst = INSTANCE[f[3]]
        rec = bytes([kind(f[0], kinds, where), number(f[1], 0, 255, where), number(f[2], 0, 255, where), inst,
                     number(f[4], 0, 255, where), inst]) + bytes(numbers(f[5], 6, 0, 255, where)) + \
            bytes([number(f[6], 0, 255, where), RULE[f[7]]]) + bytes(2)
        assert len(rec) == SNS_RECORD
        out += rec
    return out


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src, header, outdir = argv[1:]
    try:
        kinds = unit_kinds(header)
        catalogs = {
            "MsgLog.msg": build_log(os.path.join(src, "MsgLog.txt"), kinds),
            "MsgNpr.msg": build_npr(os.path.join(src, "MsgNpr.txt"), kinds),
            "MsgSns.msg": build_sns(os.path.join(src, "MsgSns.txt"), kinds),
        }
    except (SourceError, OSError) as e:
        print(f"msgcatgen: {e}", file=sys.stderr)
        return 1
    os.makedirs(outdir, exist_ok=True)
    for name, data in catalogs.items():
        write(os.path.join(outdir, name), data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
